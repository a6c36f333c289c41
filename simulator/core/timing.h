#pragma once
// Instruction timing of the TLV51 core: the instruction hook counts
// instructions and clock periods (the time base of every timed unit), adds
// wait states for off-chip code and stretch for MOVX, and captures the
// stores to 0xABCD..0xABD0 into REF.TXT.

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "simulator/core/host.h"

namespace tlv51 {

// Base clock periods per opcode, 16-bit mode.
// clang-format off
inline constexpr std::array<uint8_t, 256> kPeriods16 = {
//  x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 xA xB xC xD xE xF
    1, 3, 4, 1, 1, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2,  // 0x
    5, 4, 4, 1, 1, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2,  // 1x
    5, 3, 4, 1, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1,  // 2x
    5, 4, 4, 1, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1,  // 3x
    3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1,  // 4x
    3, 4, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1,  // 5x
    4, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1,  // 6x
    4, 4, 2, 5, 2, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // 7x
    3, 3, 2, 4, 6, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2,  // 8x
    3, 4, 3, 5, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1,  // 9x
    2, 3, 2, 1, 2, 1, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,  // Ax
    2, 4, 3, 1, 4, 5, 5, 5, 4, 4, 4, 4, 4, 4, 4, 4,  // Bx
    3, 3, 3, 1, 1, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2,  // Cx
    2, 4, 3, 1, 3, 5, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4,  // Dx
    2, 3, 3, 3, 1, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1,  // Ex
    3, 4, 4, 4, 1, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1,  // Fx
};

// Code bytes per opcode (the instruction length), 16-bit mode; 0 for the
// undefined 0xA5.
inline constexpr std::array<uint8_t, 256> kCodeBytes16 = {
//  x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 xA xB xC xD xE xF
    1, 2, 3, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x
    3, 2, 3, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 1x
    3, 2, 1, 1, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 2x
    3, 2, 1, 1, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 3x
    2, 2, 2, 3, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 4x
    2, 2, 2, 3, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 5x
    2, 2, 2, 3, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 6x
    2, 2, 2, 1, 2, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // 7x
    2, 2, 2, 1, 1, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // 8x
    3, 2, 2, 1, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 9x
    2, 2, 2, 1, 1, 0, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // Ax
    2, 2, 2, 1, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,  // Bx
    2, 2, 2, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // Cx
    2, 2, 2, 1, 1, 3, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2,  // Dx
    1, 2, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // Ex
    1, 2, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // Fx
};

// clang-format on

// 24-bit mode: the address-carrying forms cost more. Every xxx1 opcode
// (AJMP, ACALL) takes one more period and one more code byte; LJMP, RET and
// RETI one more period; LCALL two more; LJMP, LCALL and MOV DPTR,#data carry
// 4 code bytes.
constexpr std::array<uint8_t, 256> widePeriods() {
    std::array<uint8_t, 256> t = kPeriods16;
    for (unsigned op = 0x01; op < 0x100; op += 0x20) ++t[op];  // AJMP
    for (unsigned op = 0x11; op < 0x100; op += 0x20) ++t[op];  // ACALL
    ++t[0x02];
    ++t[0x22];
    ++t[0x32];
    t[0x12] += 2;
    return t;
}
constexpr std::array<uint8_t, 256> wideCodeBytes() {
    std::array<uint8_t, 256> t = kCodeBytes16;
    for (unsigned op = 0x01; op < 0x100; op += 0x10) ++t[op];
    t[0x02] = t[0x12] = t[0x90] = 4;
    return t;
}
inline constexpr std::array<uint8_t, 256> kPeriods24 = widePeriods();
inline constexpr std::array<uint8_t, 256> kCodeBytes24 = wideCodeBytes();

enum class Processor : uint8_t { Qz8051, Qz80390 };

inline constexpr const char* kCaptureFileName = "REF.TXT";
inline constexpr uint32_t kCaptureFirst = 0xABCD;
inline constexpr uint32_t kCaptureLast = 0xABD0;

struct MainClock {
    uint64_t instructions = 0;
    uint64_t clockPeriods = 0;
    uint32_t previousAddress = 0;  // 24-bit: the host's PC at the last hook call
    uint32_t offChipBegin = 0;
    uint32_t offChipEnd = 0;
    Processor processor = Processor::Qz8051;
    // REF.TXT capture: open file, byte index 0..3 and the word being built.
    std::FILE* captureFile = nullptr;
    uint8_t captureIndex = 0;
    uint32_t captureWord = 0;
    std::string captureFolder;  // empty: the current folder
};

extern MainClock mainClock;

// The time base of the timed units: only the hook advances it, only the
// main-clock reset clears it.
inline uint64_t clockPeriods() {
    return mainClock.clockPeriods;
}
inline uint64_t instructionCount() {
    return mainClock.instructions;
}

// 24-bit mode: Qz80390 selected and bit 1 of SFR 0x9D set.
bool wideMode();

// Clock periods the instruction with this opcode costs when fetched from
// the given address; pure, for the hook and its tests.
uint32_t instructionPeriods(uint8_t opcode, uint32_t address, bool wide, uint8_t waitStates,
                            uint8_t movxStretch, uint32_t begin, uint32_t end);

// Registered with AgsiRegisterExecCallBack.
void instructionHook(uint32_t codeAddress);

// Step 3 of the chip reset; false when a register write failed.
bool mainClockReset();

// Where REF.TXT goes; empty for the current folder. Set by the embedding
// program, never from simulated data.
void setCaptureFolder(const std::string& folder);
// Closes REF.TXT (library unload, tests).
void closeCapture();

}  // namespace tlv51
