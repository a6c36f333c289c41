#pragma once
// The host's functions as the library bound them at initialisation, and the
// small helpers every unit uses to reach SFRs, VTRs, memory and timers.

#include <cstdint>

#include "interfaces/agsi.h"
#include "simulator/core/regmap.h"

namespace tlv51 {

// One pointer per host function, named as the host names it.
struct HostFunctions {
#define TLV_HOST_MEMBER(name) name##Fn* name = nullptr;
    AGSI_FUNCTIONS(TLV_HOST_MEMBER)
#undef TLV_HOST_MEMBER
};

extern HostFunctions host;

// Looks every function up in the module; false when one that the library
// needs is missing (AgsiRegisterExecCallBack alone may be absent).
[[nodiscard]] bool bindHost(AgsiModuleHandle module);
void unbindHost();

// ---- SFRs (address 0x80..0xFF) -------------------------------------------------
// Reads go through AgsiReadSFR and fire no watch.
inline uint8_t readSfr(uint8_t address, uint32_t mask = 0xFF) {
    uint32_t value = 0, previous = 0;
    host.AgsiReadSFR(address, &value, &previous, mask);
    return static_cast<uint8_t>(value);
}
// The value the SFR held before its last write, as the host keeps it.
inline uint8_t previousSfr(uint8_t address) {
    uint32_t value = 0, previous = 0;
    host.AgsiReadSFR(address, &value, &previous, 0xFF);
    return static_cast<uint8_t>(previous);
}
// Changes the mask bits; every write watch on the SFR fires.
inline bool writeSfr(uint8_t address, uint32_t value, uint32_t mask = 0xFF) {
    return host.AgsiWriteSFR(address, value, mask) != 0;
}
// Plain memory access to the SFR cells (space 0xF0): no watch fires.
inline bool readSfrs(uint8_t first, uint8_t* out, uint32_t count) {
    return host.AgsiReadMemory(AGSI_ADDR(AGSI_SPACE_DATA, first), count, out) != 0;
}
inline uint8_t readSfrMemory(uint8_t address) {
    uint8_t value = 0;
    readSfrs(address, &value, 1);
    return value;
}
inline bool writeSfrMemory(uint8_t address, uint8_t value) {
    return host.AgsiWriteMemory(AGSI_ADDR(AGSI_SPACE_DATA, address), 1, &value) != 0;
}
// Inside a read watch: the value the CPU reads.
inline void setSfrReadValue(uint32_t value) {
    host.AgsiSetSFRReadValue(value);
}

inline uint8_t readCode(uint32_t address) {
    uint8_t value = 0;
    host.AgsiReadMemory(AGSI_ADDR(AGSI_SPACE_CODE, address), 1, &value);
    return value;
}

// ---- VTRs ---------------------------------------------------------------------
uint32_t readVtr(Vtr vtr);
// Every watch on the VTR fires.
bool writeVtr(Vtr vtr, uint32_t value);
AGSIVTR vtrHandle(Vtr vtr);

// ---- Host timers ----------------------------------------------------------------
// The timers the units own; created at initialisation outside display-only mode.
enum class UnitTimer : uint8_t { Timer0, Timer1, Timer2, Watchdog, Uart0 };
inline constexpr int kUnitTimerCount = 5;

// Calls back after that many clock periods; AGSI_TIMER_CANCEL (-1) cancels.
// Does nothing for a timer that was never created.
void setTimer(UnitTimer timer, int64_t periods);

// ---- Everything else -------------------------------------------------------------
inline void updateWindows() {
    host.AgsiUpdateWindows();
}
inline int isInInterrupt() {
    return host.AgsiIsInInterrupt();
}
inline uint32_t externalClockRate() {
    return host.AgsiGetExternalClockRate();
}
inline double clockFactor() {
    return host.AgsiGetClockFactor();
}
inline bool executeCommand(const char* command) {
    return host.AgsiExecuteCommand(command) != 0;
}
inline uint32_t programCounter() {
    return host.AgsiGetProgramCounter();
}

}  // namespace tlv51
