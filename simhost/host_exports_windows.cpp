// The program exports the host functions by name, as the IDE does: the
// library finds them with GetProcAddress in the program's module. Each one
// forwards to the host's table, so both ways reach the same function.
#include <type_traits>

#include "interfaces/agsi.h"
#include "simhost/sim_host.h"

namespace {

// The host's table is searched by name, and the generic pointer it returns is cast to the exact
// function type the caller names.
template <typename Fn>
Fn* hostFunction(const char* name) {
    return reinterpret_cast<Fn*>(tlvsim::simHost().lookup(name));
}

}  // namespace

// extern "C" keeps the names unmangled, so GetProcAddress finds each one under its plain interface
// name.
#define TLVSIM_EXPORT extern "C" __declspec(dllexport)
// Each export caches its target in a function-local static, so the name lookup runs only on the
// first call, and that first call also builds the host through simHost() if it does not exist yet;
// name##Fn is the interface's type for that function.
#define TLVSIM_FORWARD(name, args)                            \
    static name##Fn* const f = hostFunction<name##Fn>(#name); \
    return f args

// Arguments go through unchanged, and the host's result comes back as is.
TLVSIM_EXPORT int AgsiDefineSFR(const char* name, AGSIADDR sfr, int kind, int bit) {
    TLVSIM_FORWARD(AgsiDefineSFR, (name, sfr, kind, bit));
}
TLVSIM_EXPORT AGSIVTR AgsiDefineVTR(const char* name, int kind, uint32_t initial) {
    TLVSIM_FORWARD(AgsiDefineVTR, (name, kind, initial));
}
TLVSIM_EXPORT int AgsiDeclareInterrupt(const AgsiInterrupt* interrupt) {
    TLVSIM_FORWARD(AgsiDeclareInterrupt, (interrupt));
}
TLVSIM_EXPORT int AgsiSetWatchOnSFR(AGSIADDR sfr, AGSICALLBACK callback, int access) {
    TLVSIM_FORWARD(AgsiSetWatchOnSFR, (sfr, callback, access));
}
TLVSIM_EXPORT int AgsiSetWatchOnVTR(AGSIVTR vtr, AGSICALLBACK callback, int access) {
    TLVSIM_FORWARD(AgsiSetWatchOnVTR, (vtr, callback, access));
}
TLVSIM_EXPORT int AgsiSetWatchOnMemory(AGSIADDR start, AGSIADDR end, AGSICALLBACK callback,
                                       int access) {
    TLVSIM_FORWARD(AgsiSetWatchOnMemory, (start, end, callback, access));
}
TLVSIM_EXPORT AGSITIMER AgsiCreateTimer(AGSICALLBACK callback) {
    TLVSIM_FORWARD(AgsiCreateTimer, (callback));
}
TLVSIM_EXPORT int AgsiSetTimer(AGSITIMER timer, int64_t periods) {
    TLVSIM_FORWARD(AgsiSetTimer, (timer, periods));
}
TLVSIM_EXPORT int AgsiDefineMenuItem(const AgsiMenu* menu) {
    TLVSIM_FORWARD(AgsiDefineMenuItem, (menu));
}
TLVSIM_EXPORT int AgsiReadSFR(AGSIADDR sfr, uint32_t* value, uint32_t* previous, uint32_t mask) {
    TLVSIM_FORWARD(AgsiReadSFR, (sfr, value, previous, mask));
}
TLVSIM_EXPORT int AgsiWriteSFR(AGSIADDR sfr, uint32_t value, uint32_t mask) {
    TLVSIM_FORWARD(AgsiWriteSFR, (sfr, value, mask));
}
TLVSIM_EXPORT int AgsiReadVTR(AGSIVTR vtr, uint32_t* value) {
    TLVSIM_FORWARD(AgsiReadVTR, (vtr, value));
}
TLVSIM_EXPORT int AgsiWriteVTR(AGSIVTR vtr, uint32_t value) {
    TLVSIM_FORWARD(AgsiWriteVTR, (vtr, value));
}
// C++ allows returning a void call from a void function, so the same macro serves the exports that
// have no result.
TLVSIM_EXPORT void AgsiSetSFRReadValue(uint32_t value) {
    TLVSIM_FORWARD(AgsiSetSFRReadValue, (value));
}
// This goes through the host function with its short paths for single code bytes and SFR blocks,
// so after the first call an export costs one extra indirect call.
TLVSIM_EXPORT int AgsiReadMemory(AGSIADDR address, uint32_t count, uint8_t* buffer) {
    TLVSIM_FORWARD(AgsiReadMemory, (address, count, buffer));
}
TLVSIM_EXPORT int AgsiWriteMemory(AGSIADDR address, uint32_t count, const uint8_t* buffer) {
    TLVSIM_FORWARD(AgsiWriteMemory, (address, count, buffer));
}
TLVSIM_EXPORT AGSIADDR AgsiGetLastMemoryAddress(void) {
    TLVSIM_FORWARD(AgsiGetLastMemoryAddress, ());
}
TLVSIM_EXPORT int AgsiIsSimulatorAccess(void) {
    TLVSIM_FORWARD(AgsiIsSimulatorAccess, ());
}
TLVSIM_EXPORT uint32_t AgsiGetProgramCounter(void) {
    TLVSIM_FORWARD(AgsiGetProgramCounter, ());
}
TLVSIM_EXPORT int AgsiIsInInterrupt(void) {
    TLVSIM_FORWARD(AgsiIsInInterrupt, ());
}
TLVSIM_EXPORT int AgsiIsSleeping(void) {
    TLVSIM_FORWARD(AgsiIsSleeping, ());
}
TLVSIM_EXPORT uint64_t AgsiGetStates(void) {
    TLVSIM_FORWARD(AgsiGetStates, ());
}
TLVSIM_EXPORT void AgsiStopSimulator(void) {
    TLVSIM_FORWARD(AgsiStopSimulator, ());
}
TLVSIM_EXPORT void AgsiTriggerReset(void) {
    TLVSIM_FORWARD(AgsiTriggerReset, ());
}
TLVSIM_EXPORT void AgsiUpdateWindows(void) {
    TLVSIM_FORWARD(AgsiUpdateWindows, ());
}
TLVSIM_EXPORT void AgsiHandleFocus(AGSIWINDOW window) {
    TLVSIM_FORWARD(AgsiHandleFocus, (window));
}
TLVSIM_EXPORT uint32_t AgsiGetExternalClockRate(void) {
    TLVSIM_FORWARD(AgsiGetExternalClockRate, ());
}
TLVSIM_EXPORT uint32_t AgsiGetInternalClockRate(void) {
    TLVSIM_FORWARD(AgsiGetInternalClockRate, ());
}
TLVSIM_EXPORT double AgsiGetClockFactor(void) {
    TLVSIM_FORWARD(AgsiGetClockFactor, ());
}
// The host function it reaches ignores the text.
TLVSIM_EXPORT void AgsiMessage(const char* text) {
    TLVSIM_FORWARD(AgsiMessage, (text));
}
TLVSIM_EXPORT int AgsiGetTargetKey(const char* key, char* buffer, uint32_t size) {
    TLVSIM_FORWARD(AgsiGetTargetKey, (key, buffer, size));
}
TLVSIM_EXPORT int AgsiSetTargetKey(const char* key, const char* value) {
    TLVSIM_FORWARD(AgsiSetTargetKey, (key, value));
}
TLVSIM_EXPORT int AgsiGetSymbolByName(const char* name, uint32_t* value) {
    TLVSIM_FORWARD(AgsiGetSymbolByName, (name, value));
}
TLVSIM_EXPORT int AgsiGetSymbolByValue(uint32_t value, char* buffer, uint32_t size) {
    TLVSIM_FORWARD(AgsiGetSymbolByValue, (value, buffer, size));
}
TLVSIM_EXPORT int AgsiExecuteCommand(const char* command) {
    TLVSIM_FORWARD(AgsiExecuteCommand, (command));
}
// The host keeps a single hook, so a later registration replaces the earlier one.
TLVSIM_EXPORT int AgsiRegisterExecCallBack(AGSIEXECCALLBACK hook) {
    TLVSIM_FORWARD(AgsiRegisterExecCallBack, (hook));
}

// Every function of the interface is exported, each with the interface's type.
#define TLVSIM_CHECK(name) static_assert(std::is_same_v<decltype(name), name##Fn>, #name);
// AGSI_FUNCTIONS applies the check once for each interface function, so a missing export, or one
// whose signature differs from its Fn type, stops the build.
AGSI_FUNCTIONS(TLVSIM_CHECK)
#undef TLVSIM_CHECK
