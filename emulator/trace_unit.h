#pragma once
// The debug IP's trace unit. While armed it records the first address the CPU
// executes and every address the flow reaches by anything but falling through
// to the next instruction (jump, call, branch whether taken or not, return,
// interrupt vector), and the instruction after a switch of the address mode. At an interrupt the
// flow leaves the line where it was cut, so the unit records the last instruction that ran before
// the vector (unless that is already the newest entry); a target that instruction recorded but
// never reached is taken back. Entries are 2 bytes (16-bit mode) or 3 bytes
// (24-bit mode, bit 23 = 24-bit addressing active), big-endian.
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

    // Called by the chip after each executed instruction; flowChange when it
    // left the straight line, for whatever reason, to nextPc. nextMode24 is
    // the address mode after it: an instruction that switched the mode
    // (a write to ACON) is recorded like a change of flow, so the entry of
    // the instruction after it carries the new mode for the host's decoder.
    void executed(uint32_t address, uint32_t nextPc, bool flowChange, bool mode24, bool nextMode24);
    void executed(uint32_t address, uint32_t nextPc, bool flowChange, bool mode24) {
        executed(address, nextPc, flowChange, mode24, mode24);
    }
    // Called by the chip when the CPU enters an interrupt vector.
    void interruptEntered(uint32_t vector, bool mode24);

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
    struct LastInstruction {
        bool valid = false;
        uint32_t address = 0;
        bool mode24 = false;
    };
    // What record() overwrote, so that the newest entry can be taken back.
    struct Undo {
        bool valid = false;
        bool pushed = false;
        uint32_t overwritten = 0;
        bool wrapped = false;
    };

    void record(uint32_t pc, bool mode24);
    void takeBackNewest();
    uint32_t entryOf(uint32_t pc, bool mode24) const;
    size_t maxEntries() const { return capacity_ / (entryMode24_ ? 3 : 2); }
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
    LastInstruction last_;
    Undo undo_;
    std::vector<uint8_t> readStream_;
    size_t readPos_ = 0;
};

}  // namespace emulator
