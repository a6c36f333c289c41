// Run control, breakpoint, history and serial exports.

#include "driver/session/breakpoints.h"
#include "driver/session/history.h"
#include "driver/session/runcontrol.h"
#include "driver/session/state.h"
#include "platform/host/host_handles.h"

using namespace telvora;

extern "C" {

AGDI_EXPORT uint32_t AG_GoStep(uint16_t code, uint32_t count, uint32_t* address) {
    const uint32_t result = exportRefused() ? 0 : goStep(code, count, address);
    // A stop request during a run leaves the exit rule to the run's own thread,
    // so a lost link is not torn down from two threads at once.
    if (code != AG_GO_STOP || !runInProgress()) exportExit();
    return result;
}

AGDI_EXPORT uint32_t AG_BpInfo(uint16_t code, uint32_t* address) {
    const uint32_t result = exportRefused() ? 0 : bpInfo(code, address);
    exportExit();
    return result;
}

AGDI_EXPORT AgdiBreakpoint* AG_BreakFunc(uint16_t code, uint16_t number, uint32_t* address,
                                         AgdiBreakpoint* breakpoint) {
    AgdiBreakpoint* result =
        exportRefused() ? nullptr : breakFunc(code, number, address, breakpoint);
    exportExit();
    return result;
}

AGDI_EXPORT uint32_t AG_Serial(uint16_t code, uint32_t value1, uint32_t value2, uint32_t value3) {
    if (exportRefused() || code != AG_SERIAL_OUTPUT) return 0;
    HostLinks& h = host();
    uint32_t fields[5] = {value1, value2, 0, 0, value3};
    platform::host::sendToWindow(h.window, h.userMessage, AG_MSG_SERIAL,
                                 reinterpret_cast<intptr_t>(fields));
    return 0;
}

AGDI_EXPORT uint32_t AG_HistFunc(uint16_t code, int32_t index, int32_t direction) {
    if (exportRefused()) return 0;
    return histFunc(code, index, direction);
}

}  // extern "C"
