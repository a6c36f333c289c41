#pragma once
// A stand-in IDE for driver tests: a host window that records output text,
// serial output and stop requests, a callback that records commands and
// progress, a project record, and the virtual clock as the process clock.
// Tests call the exports directly on the driver's logic library.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "driver/flash/code_banking.h"
#include "driver/link/link.h"
#include "driver/session/memory.h"
#include "driver/session/registers.h"
#include "driver/session/state.h"
#include "driver/ui/config_file.h"
#include "driver/ui/trace.h"
#include "driver/ui/voltage_form.h"
#include "interfaces/agdi.h"
#include "platform/time/clock.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"
#include "platform/usb/device.h"

namespace telvora::testing {

struct RecordingHost {
    AgdiWindow window{};
    std::string output;
    std::vector<std::string> commands;
    std::vector<int> progressActions;
    int stopRequests = 0;
    int refreshes = 0;
    AgdiBreakpoint* breakpointHead = nullptr;
    uint32_t pc = 0;
    AgdiProject project{};
    std::vector<AgdiSegment> segments;        // the loaded program, for callback 15
    std::map<std::string, uint32_t> symbols;  // callback 11 finds these
    std::vector<std::string> progressLabels;

    // Callback 15: the first segment, then the one after previous; a record
    // of length 0 ends the walk.
    AgdiSegment* nextSegment(AgdiSegment* previous) {
        static AgdiSegment end{};
        AgdiSegment* next = previous == nullptr ? segments.data() : previous + 1;
        if (segments.empty() || next >= segments.data() + segments.size()) return &end;
        return next;
    }

    static RecordingHost*& current() {
        static RecordingHost* host = nullptr;
        return host;
    }

    static intptr_t send(AgdiWindow* w, uint32_t, uintptr_t wParam, intptr_t lParam) {
        auto* self = static_cast<RecordingHost*>(w->context);
        if (wParam == AG_MSG_OUTPUT || wParam == AG_MSG_FLASH_OUTPUT)
            self->output += reinterpret_cast<const char*>(lParam);
        return 0;
    }
    static int32_t post(AgdiWindow* w, uint32_t, uintptr_t wParam, intptr_t) {
        auto* self = static_cast<RecordingHost*>(w->context);
        if (wParam == AG_MSG_STOP_REQUEST) ++self->stopRequests;
        return 1;
    }
    static void* callback(uint32_t code, void* arg) {
        RecordingHost* self = current();
        if (self == nullptr) return nullptr;
        if (code == AG_CB_COMMAND) self->commands.emplace_back(static_cast<const char*>(arg));
        if (code == AG_CB_PROGRESS) {
            const auto* p = static_cast<AgdiProgress*>(arg);
            self->progressActions.push_back(p->action);
            if (p->action == AG_PROGRESS_START && p->label)
                self->progressLabels.push_back(p->label);
        }
        if (code == AG_CB_SYMBOL) {
            auto* lookup = static_cast<AgdiSymbolLookup*>(arg);
            const auto it =
                self->symbols.find(std::string(lookup->name, strnlen(lookup->name, 256)));
            lookup->found = it != self->symbols.end();
            if (lookup->found) lookup->value = it->second;
        }
        if (code == AG_CB_REFRESH) ++self->refreshes;
        if (code == AG_CB_SEGMENTS) return self->nextSegment(static_cast<AgdiSegment*>(arg));
        return nullptr;
    }

    RecordingHost() {
        window.sendMessage = send;
        window.postMessage = post;
        window.context = this;
        std::strcpy(project.deviceName, "TLV8051");
        project.projectFolder = "";
        current() = this;
    }
    ~RecordingHost() { current() = nullptr; }

    void setOptions(const char* text) {
        std::snprintf(project.options, sizeof project.options, "%s", text);
    }

    // What the IDE does before a start: project record, then the hand-over.
    void handOver() {
        EnumUv351(&project, AG_ENUM_READ_PROJECT);
        AG_Init(AG_INIT_MAIN_WINDOW, &window);
        AG_Init(AG_INIT_USER_MESSAGE, reinterpret_cast<void*>(uintptr_t{0x400}));
        AG_Init(AG_INIT_CALLBACK, reinterpret_cast<void*>(&RecordingHost::callback));
        AG_Init(AG_INIT_BREAKPOINTS, &breakpointHead);
        AG_Init(AG_INIT_PC_CELL, &pc);
    }
};

// Resets every piece of process-wide driver and platform state and installs
// the virtual clock; dialogs are cancelled and message boxes answered with
// their first button unless a test says otherwise.
class DriverStateFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::setDefaultClock(&clock);
        unplugAll();
        resetAll();
        platform::ui::setResponder(&boxes);
        platform::ui::setFrontend(&dialogs);
    }
    void TearDown() override {
        resetAll();
        platform::ui::setResponder(nullptr);
        platform::ui::setFrontend(nullptr);
        platform::usb::DeviceRegistry::instance().reset();
        platform::setDefaultClock(nullptr);
    }
    // Only the devices a test plugs in are seen.
    static void unplugAll() {
        platform::usb::DeviceRegistry::instance().reset();
        platform::usb::DeviceRegistry::instance().setSystemDevicesListed(false);
    }
    // Between the cases of a table: the driver and the devices as at SetUp.
    static void restart() {
        resetAll();
        unplugAll();
    }
    static void resetAll() {
        resetLinkState();
        resetMemoryState();
        resetRegisterState();
        resetSessionState();
        resetVoltageFormState();
        resetConfigState();
        resetTraceState();
        resetCodeBankingState();
    }

    platform::VirtualClock clock;
    platform::ui::ScriptedResponder boxes;
    platform::ui::ScriptFrontend dialogs;
};

}  // namespace telvora::testing
