#pragma once
// The handles an IDE hands its libraries, used the way the platform spells
// them: on Windows a real HMODULE and HWND, elsewhere the stand-in records of
// interfaces/agsi.h and interfaces/agdi.h. Both sides use these: a library
// to reach its host, a program to offer itself as one.
//
// Library side:
//   auto* fn = platform::host::findHostFunction(record->hostModule, "AgsiReadSFR");
//   platform::host::sendToWindow(window, message, AG_MSG_OUTPUT, text);
// Program side:
//   record.hostModule = platform::host::programModule(standIn);
//   platform::host::HostWindow window(standIn);   // handOver(window.handle())
//   ... window.deliverPosted();                   // posted messages arrive now

#include <cstdint>

#include "interfaces/agdi.h"
#include "interfaces/agsi.h"

namespace platform::host {

// The module's function of that name; nullptr when it has none.
AgsiProc findHostFunction(AgsiModuleHandle module, const char* name);

// The handle under which this program offers the simulator host functions:
// on Windows its own module (it exports the functions by name); elsewhere
// the stand-in, whose lookup walks the program's table.
AgsiModuleHandle programModule(const AgsiHostModule& standIn);

// A message to the host's window: delivered before sendToWindow returns
// (with the window's answer), or queued by postToWindow (false on failure).
intptr_t sendToWindow(AgdiHostWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam);
bool postToWindow(AgdiHostWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// The window a program hands a debug driver. On Windows a message-only
// window whose procedure gives every message, sent or posted, to the
// stand-in's sendMessage; elsewhere the stand-in itself, which receives sent
// messages by sendMessage and posted ones by postMessage.
class HostWindow {
  public:
    explicit HostWindow(AgdiWindow& standIn);
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    AgdiHostWindow handle() const { return handle_; }
    // Hands the messages posted to the window to the stand-in.
    void deliverPosted();

  private:
    AgdiHostWindow handle_;
};

}  // namespace platform::host
