#pragma once
// Commands that reach the CPU's debug IP through the probe, and the small
// operations built on them for internal data, SFRs, external data, the PC
// and run state. Every packet goes through the link's exchange family; an
// exchange answer of -1 (link lost) stops an operation at once.
//
// The internal-data and SFR images live here because the commands fill
// them; the memory layer decides when they are dropped.

#include <cstddef>
#include <cstdint>

namespace telvora {

namespace cmd {
constexpr uint8_t kRun = 0x02;
constexpr uint8_t kStop = 0x03;
constexpr uint8_t kStep = 0x04;
constexpr uint8_t kIpVersion = 0x05;
constexpr uint8_t kStatus = 0x06;
constexpr uint8_t kWriteInternal = 0x08;
constexpr uint8_t kWriteExternal = 0x09;
constexpr uint8_t kWriteSfr = 0x0A;
constexpr uint8_t kReadCode = 0x0B;
constexpr uint8_t kReadInternal = 0x0C;
constexpr uint8_t kReadSfr = 0x0D;
constexpr uint8_t kReadExternal = 0x0E;
constexpr uint8_t kReadPc = 0x10;
constexpr uint8_t kWritePc = 0x11;
constexpr uint8_t kLoadBreakpoints = 0x12;
constexpr uint8_t kResetCpu = 0x14;
constexpr uint8_t kStreamAddress = 0x20;
constexpr uint8_t kModeSwitch = 0x21;
constexpr uint8_t kStartReadStream = 0x22;
constexpr uint8_t kEndStream = 0x23;
constexpr uint8_t kBlankCheck = 0x28;
constexpr uint8_t kTrace = 0x2E;
constexpr uint8_t kTraceRead = 0x2F;
}  // namespace cmd

// Data bytes one packet may carry (a packet is at most 64 bytes).
constexpr int kMaxReadBytes = 64;
constexpr int kMaxInternalWriteBytes = 61;
constexpr int kMaxSfrWriteBytes = 61;
constexpr int kMaxExternalWriteBytes = 59;
// Bytes one reply may bring back.
constexpr int kReplyCapacity = 4096;

constexpr int kInternalImageSize = 256;
constexpr int kSfrImageSize = 128;
constexpr uint8_t kSfrBase = 0x80;

// SFRs the command layer treats specially.
namespace sfr {
constexpr uint8_t kSP = 0x81;
constexpr uint8_t kDPL = 0x82;
constexpr uint8_t kDPH = 0x83;
constexpr uint8_t kDPL1 = 0x84;
constexpr uint8_t kDPH1 = 0x85;
constexpr uint8_t kAutoIncrement = 0x86;
constexpr uint8_t kFlashControl = 0x87;  // bit 0 must never be written as 1
constexpr uint8_t kCodeGuard = 0x92;
constexpr uint8_t kDPX0 = 0x93;
constexpr uint8_t kBankSwitch = 0x94;  // top two bits read back unreliably
constexpr uint8_t kDPX1 = 0x95;
constexpr uint8_t kACON = 0x9D;
constexpr uint8_t kPSW = 0xD0;
constexpr uint8_t kACC = 0xE0;
constexpr uint8_t kMXAX = 0xEA;
constexpr uint8_t kB = 0xF0;
}  // namespace sfr

// Value written into the guard SFR while code memory is accessed.
constexpr uint8_t kCodeGuardOpen = 0x07;

// Puts bits 23..0 of an address as three bytes, the highest first.
inline void putAddress24(uint8_t* out, uint32_t address) {
    out[0] = static_cast<uint8_t>(address >> 16);
    out[1] = static_cast<uint8_t>(address >> 8);
    out[2] = static_cast<uint8_t>(address);
}

// Size of the first packet when a transfer is split into packets of `max`
// bytes with the odd remainder sent first.
constexpr int firstPieceSize(int n, int max) {
    return n % max == 0 ? max : n % max;
}

// --- images --------------------------------------------------------------
bool internalImageValid();
bool sfrImageValid();
void dropInternalImage();
void dropSfrImage();
void dropDataImages();

[[nodiscard]] bool readInternalImage();
[[nodiscard]] bool readSfrImage();

// --- cached data-space reads and writes ----------------------------------
[[nodiscard]] bool readInternal(uint8_t address, uint8_t* out, int n);
[[nodiscard]] bool readSfr(uint8_t address, uint8_t* out, int n);
[[nodiscard]] bool readData(uint8_t offset, uint8_t* out, int n);
[[nodiscard]] bool writeInternal(uint8_t address, const uint8_t* bytes, int n);
[[nodiscard]] bool writeSfr(uint8_t address, const uint8_t* bytes, int n);
[[nodiscard]] bool writeData(uint8_t offset, const uint8_t* bytes, int n);

// --- uncached --------------------------------------------------------------
[[nodiscard]] bool readSfrDirect(uint8_t address, uint8_t* out, int n);
[[nodiscard]] bool writeSfrDirect(uint8_t address, const uint8_t* bytes, int n);
void writeSfrByte(uint8_t address, uint8_t value);
[[nodiscard]] bool readExternal(uint32_t address, uint8_t* out, int n);
[[nodiscard]] bool writeExternal(uint32_t address, const uint8_t* bytes, int n);

// --- program counter and run state ------------------------------------------
uint32_t readPc();  // 0 when the link or the debug IP failed
[[nodiscard]] bool writePc(uint32_t pc);
[[nodiscard]] bool resetCpu();

struct CpuState {
    bool ok = false;    // the packet got an answer of 0
    uint8_t state = 0;  // r0 of the reply
    uint32_t pc = 0;    // code-tagged PC (0 when not known)
};
CpuState stopCpu();  // stopped when ok and state != 1
CpuState stepCpu(bool wait);
CpuState runCpu(bool wait);
uint8_t readStatus();

// Opens code memory for access (enter) and restores the guard SFR (leave).
[[nodiscard]] bool guardCodeAccess(bool enter);

// Mode switches sent at every session start and after flash writes.
void endFastWriteMode();

// Waits `ms` on the platform clock between the steps of a slow operation.
void pause(uint32_t ms);
void selectAutoIncrementMode();  // YBUS only; pauses 50 ms

}  // namespace telvora
