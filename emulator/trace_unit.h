#pragma once
// The debug IP's trace unit. While armed it records the first address the CPU
// executes and every address the flow reaches by anything but falling through
// to the next instruction (jump, call, branch whether taken or not, return,
// interrupt vector). Entries are 2 bytes (16-bit mode) or 3 bytes (24-bit
// mode, bit 23 = 24-bit addressing active), big-endian.
//
// Read stream: one leading byte (the status flags), then the entries newest
// first. The status count is the number of entry bytes, so a host that reads
// count + 1 bytes, or capacity + 1 once the buffer wrapped, and takes entries
// from the end of what it got sees them oldest first.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace emulator {

namespace trace_flag {
constexpr uint8_t HAS_DATA = 0x01;
constexpr uint8_t WRAPPED = 0x02;
constexpr uint8_t AREA_USED = 0x08;
}  // namespace trace_flag

class TraceUnit {
  public:
    // areaEnd: the buffer sits in external data just below this address
    // (0: outside the CPU's reach).
    TraceUnit(uint32_t ipBufferSize, uint32_t areaEnd)
        : ipBufferSize_(ipBufferSize), areaEnd_(areaEnd) {}

    // sizeCode as the host sends it: 0xFF = 128 bytes ... 0xC0 = 8192, 0 = all.
    void start(bool mode24, uint8_t sizeCode);
    void stop() { armed_ = false; }
    bool armed() const { return armed_; }

    // Called by the chip before each instruction with the address it executes.
    void beforeInstruction(uint32_t pc, bool mode24);
    // Called after an instruction of a non-sequential class or an interrupt.
    void flowReached(uint32_t pc, bool mode24);

    uint8_t statusFlags() const;
    uint16_t count() const;
    uint32_t capacityBytes() const { return capacity_; }

    // A CPU write to external data: inside the buffer's area it spoils the
    // recording, which the status reports.
    void externalWrite(uint32_t address);
    bool watchesArea() const { return armed_ && areaEnd_ != 0; }

    // Next n bytes of the read stream; first restarts it. Past its end: 0xFF.
    void read(uint8_t* out, size_t n, bool first);

  private:
    void record(uint32_t pc, bool mode24);
    std::vector<uint8_t> stream() const;

    uint32_t ipBufferSize_;
    uint32_t areaEnd_;
    bool areaUsed_ = false;
    bool armed_ = false;
    bool firstPending_ = false;
    bool entryMode24_ = false;       // entry size fixed at start
    uint32_t capacity_ = 0;          // bytes, a multiple of the entry size
    std::vector<uint32_t> entries_;  // ring, oldest at head_ once wrapped
    size_t head_ = 0;
    bool wrapped_ = false;
    std::vector<uint8_t> readStream_;
    size_t readPos_ = 0;
};

}  // namespace emulator
