#pragma once
// Code memory of the chip: flash behind its controller, plus optional code
// RAM. The controller takes a command byte in SFR 0x9A and acts on every byte
// that reaches code memory through the debug IP's write path:
//   write command, PWE set: program the byte (bits can only be cleared);
//   sector-erase command, PWE set: erase the sector holding the address;
//   chip-erase command (PWE not needed): erase the whole array.
// Without a command the flash ignores writes, as real flash does; code RAM
// takes every write.
//
// Flash operations take time. The bytes of one bulk transfer are programmed
// together; afterwards the array is busy for their programming time, and an
// erase keeps it busy for the erase time. While busy it ignores further
// writes and erases, so a host that does not pause as the flash algorithm
// does loses data, and its verification catches that.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "emulator/probe_config.h"

namespace emulator {

namespace flash_sfr {
constexpr uint8_t AU = 0x86;   // bit 4: auto-increment of the code write path
constexpr uint8_t PWE = 0x87;  // bit 4: program write enable
constexpr uint8_t BANK_SWITCH = 0x94;
constexpr uint8_t COMMAND = 0x9A;
constexpr uint8_t PWE_BIT = 0x10;
constexpr uint8_t AU_BIT = 0x10;
constexpr uint8_t BANK_MASK = 0x3F;  // the two top bits are not the bank
}  // namespace flash_sfr

// How long the array stays busy, in microseconds: each within the pause the
// flash algorithm makes after the operation (10 ms after a 1024-byte chunk or
// a sector's erase byte; a chip erase is followed by the next block's 50 ms
// address set-up or by the download's own pauses).
namespace flash_timing {
constexpr uint32_t PROGRAM_BYTE_US = 8;
constexpr uint32_t SECTOR_ERASE_US = 8000;
constexpr uint32_t CHIP_ERASE_US = 40000;
}  // namespace flash_timing

// With more than 64 KB of flash, code addresses 0x8000-0xFFFF are a window
// onto one 32 KB piece; piece 0 is the common area below it.
constexpr uint32_t BANK_WINDOW_BASE = 0x8000;
constexpr uint32_t BANK_PIECE_SIZE = 0x8000;

class CodeMemory {
  public:
    explicit CodeMemory(const ProbeConfig& config);

    // physical: an index into the chip's code space (banking already applied).
    uint8_t read(uint32_t physical) const;
    // Physical range [begin, end) a write changed; empty when nothing did.
    struct Changed {
        uint32_t begin = 0;
        uint32_t end = 0;
    };
    // A byte arriving over the debug IP's write path.
    Changed write(uint32_t physical, uint8_t value, uint8_t command, bool pwe);
    // Preloading (program file) bypasses the controller.
    void load(uint32_t physical, uint8_t value);
    Changed eraseAll();

    // Time passing on the probe's clock.
    void elapse(uint32_t ms);
    // The end of one bulk transfer: the array starts on what it took in.
    void endBurst();
    bool busy() const { return busyUs_ > 0; }
    // Writes and erases the array ignored because it was busy.
    uint64_t ignoredWhileBusy() const { return ignoredWhileBusy_; }

    uint32_t size() const { return static_cast<uint32_t>(flash_.size()); }
    // The physical address is flash or code RAM.
    bool holds(uint32_t physical) const { return physical < size() || inRam(physical); }
    // One past the highest physical address that holds memory.
    uint32_t end() const {
        return std::max(size(), config_.codeRamBase + static_cast<uint32_t>(ram_.size()));
    }
    // Maps a 16-bit or 24-bit code address as the CPU and the debug IP see
    // it to a physical index: with more than 64 KB of flash, 0x8000-0xFFFF
    // is the window onto the bank chosen by BANK_SWITCH (bank n: piece n + 1).
    uint32_t physical(uint32_t address, uint8_t bankSwitch) const;

  private:
    bool inRam(uint32_t physical) const;

    const ProbeConfig& config_;
    std::vector<uint8_t> flash_;
    bool erased_ = true;  // nothing programmed since the last chip erase
    uint64_t busyUs_ = 0;
    uint64_t pendingUs_ = 0;  // work taken in by the current bulk transfer
    uint64_t ignoredWhileBusy_ = 0;
    std::vector<uint8_t> ram_;
};

}  // namespace emulator
