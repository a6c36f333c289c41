// Opens the driver's setup dialogs as real windows with sample options,
// checks that every control sits at its template position, and lets a
// script capture each window (scripts/windows-dialog-shots.sh).
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "driver/flash/algorithm.h"
#include "driver/session/state.h"
#include "driver/ui/dialog_templates.h"
#include "driver/ui/setup_flash.h"
#include "driver/ui/setup_target.h"
#include "driver/ui/voltage_form.h"
#include "platform/ui/windows_ui.h"
#include "tests/windows/ui/window_check.h"

namespace {

namespace ui = platform::ui;
using namespace telvora;

constexpr char kUsage[] =
    "usage: dialog_shots [--wait] <output-folder>\n"
    "Opens CSetupTelvora, CSetupFlashTelvora and CVoltageForm (question and settings\n"
    "mode) as real windows with sample options, compares every control with its\n"
    "template position and writes <output-folder>/<name>-positions.txt.\n"
    "With --wait each shown window is announced on standard output as\n"
    "  SHOWN <name> <left> <top> <width> <height>   (screen pixels)\n"
    "and stays open until a line arrives on standard input, so that the caller\n"
    "can capture it; the last line is DONE <exit status>.\n"
    "Exit status: 0 every control in place, 1 a control misplaced or a dialog\n"
    "not shown, 2 bad arguments.\n";

// Writes non-default values into the shared settings, so it must run before any dialog opens; the
// dialogs then show these values instead of the defaults.
void sampleOptions() {
    Settings& s = settings();
    s.clockMHz = 24.0f;
    s.downloadFlags = option_bit::kCacheExternalData | download_bit::kProgram |
                      download_bit::kVerify | download_bit::kSectorErase;
    s.uploadFlags = upload_bit::kOn | upload_bit::kIntoFlash;
    s.downloadAtStart = 1;
    s.cacheCode = 1;
    s.excludeOn = 1;
    s.excludeStart = 0x8000;
    s.excludeEnd = 0xFFFF;
    s.hotAttach = 1;
    s.flashCmd[0] = 0xA0;
    s.flashCmd[1] = 0x80;
    s.flashCmd[2] = 0x30;
    for (uint8_t i = 0; i < 4; ++i) s.loadSfr[i] = static_cast<uint8_t>(0x10 + i);
    s.loadEnable = 0x5;
    s.writeUnit = 4;
    s.blankValue = 0xFF;
    s.flashSes = 512;
    s.flashCes = 64;
    s.flashCount = 1;
    s.flashCh = 1;
    s.voltageLevel = 2;
    s.voltageDontAsk = 1;
}

// name gives the output file and the SHOWN line; tmpl tells which shown dialog belongs to this
// shot; open runs the dialog and returns once it has closed.
struct Shot {
    const char* name;
    const ui::DialogTemplate* tmpl;
    void (*open)();
};

// A global, because the open entries are captureless lambdas that must convert to plain function
// pointers; CVoltageForm keeps its address.
uint8_t gVoltageCell = 3;  // 2.5 V
const Shot kShots[] = {
    {"CSetupTelvora", &TARGET_SETUP_DIALOG, [] { runTargetSetup(); }},
    {"CSetupFlashTelvora", &FLASH_SETUP_DIALOG, [] { runFlashSetup(); }},
    {"CVoltageForm-question", &VOLTAGE_DIALOG,
     [] {
         CVoltageForm form(&gVoltageCell);
         form.doModal();
     }},
    {"CVoltageForm-settings", &VOLTAGE_DIALOG, [] { runIoVoltageSettings(); }},
};

}  // namespace

int main(int argc, char** argv) {
    bool wait = false;
    std::string folder;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::cout << kUsage;
            return 0;
        }
        // The first argument that is not a flag is the folder; a second one clears it and ends the
        // loop, so the run falls through to the usage text and status 2.
        if (std::strcmp(argv[i], "--wait") == 0)
            wait = true;
        else if (folder.empty())
            folder = argv[i];
        else
            folder.clear(), i = argc;
    }
    if (folder.empty()) {
        std::cerr << kUsage;
        return 2;
    }

    sampleOptions();
    ui::windows::WindowsFrontend& frontend = ui::windows::windowsFrontend();
    ui::setFrontend(&frontend);
    bool allInPlace = true;
    for (const Shot& shot : kShots) {
        bool shown = false;
        std::thread closer;
        // The hook captures locals by reference; this works because shot.open() returns only after
        // the dialog has ended, and the hook is cleared after the loop.
        frontend.setShownHook([&](ui::Dialog& dialog, intptr_t window) {
            // Only the shot's own dialog, not one it opens in turn.
            if (&dialog.dialogTemplate() != shot.tmpl || shown) return;
            shown = true;
            const auto rows = tlvtest::placements(window, *shot.tmpl);
            std::ofstream(folder + "/" + shot.name + "-positions.txt")
                << tlvtest::placementReport(rows);
            if (!tlvtest::allInPlace(rows)) {
                std::cerr << shot.name << ": controls away from their template positions:\n"
                          << tlvtest::placementReport(rows);
                allInPlace = false;
            }
            HWND w = reinterpret_cast<HWND>(window);
            if (!wait) {
                // Posted, not sent, so the cancel is handled by the dialog's own loop after the
                // hook returns; open then returns.
                PostMessageA(w, WM_COMMAND, IDCANCEL, 0);
                return;
            }
            RECT r;
            GetWindowRect(w, &r);
            std::printf("SHOWN %s %ld %ld %ld %ld\n", shot.name, r.left, r.top, r.right - r.left,
                        r.bottom - r.top);
            std::fflush(stdout);
            // The thread waits for a line on standard input while this thread keeps running the
            // dialog's message loop, so the window stays live for the capture; posting to a window
            // from another thread is allowed.
            closer = std::thread([w] {
                std::string line;
                std::getline(std::cin, line);
                PostMessageA(w, WM_COMMAND, IDCANCEL, 0);
            });
        });
        shot.open();
        // A std::thread that is still joinable when destroyed ends the program, so the closer must
        // be joined once the dialog has closed.
        if (closer.joinable()) closer.join();
        // The hook never fired for this template, so no window of it appeared; lastError gives the
        // front-end's reason.
        if (!shown) {
            std::cerr << shot.name << ": not shown: " << frontend.lastError() << "\n";
            allInPlace = false;
        }
    }
    // Cleared so that no later dialog calls a hook whose captured locals are gone.
    frontend.setShownHook(nullptr);
    ui::setFrontend(nullptr);
    const int status = allInPlace ? 0 : 1;
    // A program started inside a Wine desktop does not hand its exit status
    // back: the last line carries it.
    if (wait) std::printf("DONE %d\n", status);
    return status;
}
