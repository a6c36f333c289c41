#pragma once
// Everything that makes one emulated TARN2 probe differ from another: the
// link it speaks, its firmware and identity, the debug IP it reports and the
// chip behind it, plus the faults a test may ask it to show.

#include <cstdint>
#include <string>

namespace emulator {

enum class InterfaceKind : uint8_t { WBUS = 0, JTAG = 1, YBUS = 2 };

struct FaultConfig {
    bool silent = false;         // never answers anything on pipe 00
    bool noIp = false;           // debug-IP commands answer the single byte 0xAA
    int32_t loseLinkAfter = -1;  // stop answering after this many command packets (-1: never)
    bool noFlagAnswer = false;   // probe flag commands go unanswered (the image loader still works)
    bool heldByOther = false;    // another program holds it: the open count reads above 4
    uint32_t foreignHandles = 5;  // handles that other program holds
};

struct ProbeConfig {
    InterfaceKind interface = InterfaceKind::YBUS;
    std::string firmwareVersion = "4.02";  // four characters, read as a number by hosts
    char probeKind = 'F';                  // 'X' marks a programmer-only probe
    uint32_t probeId = 0x54A20001;
    uint8_t ioVoltage = 0x23;  // the probe's voltage byte (low bits 2..5: selection)
    uint8_t probeFlag = 1;     // flag at 0x000C00: 1 healthy, 0 or 2 broken firmware
    std::string description = "Tarnprobe TARN2 USB debug probe";

    // Debug IP version triple i0, i1, i2 and its capability record.
    uint8_t ipVersion[3] = {0x32, 0x00, 0x04};
    uint8_t comparatorCount = 4;  // program comparators, 1 to 8
    bool opcodeBreakpoints = true;
    bool tracePresent = true;
    uint32_t traceBufferSize = 2048;  // 128 .. 16384, a power of two
    uint32_t traceAreaEnd = 0;        // bytes, multiple of 1024, below 128 KB
    bool autoIncrement = true;
    bool bankAddressBit = false;

    // Chip behind the IP.
    bool mode24 = false;           // the CPU starts in 24-bit (flat) addressing
    bool runAtPowerOn = false;     // the program runs before anyone attaches (hot attach)
    uint32_t flashSize = 0x10000;  // bytes of code flash
    uint32_t flashBlockSize = 0x10000;
    uint32_t sectorSize = 512;
    uint8_t blankValue = 0xFF;
    uint8_t writeCommand = 0xA5;  // flash command register 0x9A values
    uint8_t chipEraseCommand = 0x5A;
    uint8_t sectorEraseCommand = 0x3C;
    uint32_t codeRamBase = 0;  // optional code RAM, 0 bytes when absent
    uint32_t codeRamSize = 0;
    uint32_t xdataSize = 0x10000;
    uint32_t instructionsPerMs = 1000;  // CPU speed while running on the virtual clock
    std::string hexFile;                // program preloaded into code memory
    std::string peripheralLibrary;      // TLV51 peripheral library behind the IP; empty: none
    uint32_t oscillator = 12000000;     // Hz, as the peripheral library reads it

    FaultConfig faults;
};

}  // namespace emulator
