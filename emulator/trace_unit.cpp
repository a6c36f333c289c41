#include "emulator/trace_unit.h"

#include <algorithm>
#include <array>

namespace emulator {

namespace {

// Size codes the host sends, and the buffer size each selects.
struct SizeCode {
    uint8_t code;
    uint32_t bytes;
};
constexpr std::array<SizeCode, 7> kSizeCodes = {{{0xFF, 128},
                                                 {0xFE, 256},
                                                 {0xFC, 512},
                                                 {0xF8, 1024},
                                                 {0xF0, 2048},
                                                 {0xE0, 4096},
                                                 {0xC0, 8192}}};

constexpr uint32_t kMode24Flag = 0x800000;

}  // namespace

void TraceUnit::start(bool mode24, uint8_t sizeCode) {
    uint32_t size = ipBufferSize_;
    for (const SizeCode& s : kSizeCodes) {
        if (s.code == sizeCode) size = std::min(s.bytes, ipBufferSize_);
    }
    entryMode24_ = mode24;
    const uint32_t entryBytes = mode24 ? 3 : 2;
    capacity_ = size / entryBytes * entryBytes;
    entries_.clear();
    head_ = 0;
    wrapped_ = false;
    areaUsed_ = false;
    armed_ = capacity_ != 0;
    firstPending_ = true;
    last_ = LastInstruction{};
    undo_ = Undo{};
    readStream_.clear();
    readPos_ = 0;
}

uint32_t TraceUnit::entryOf(uint32_t pc, bool mode24) const {
    return (pc & 0x7FFFFF) | (mode24 ? kMode24Flag : 0);
}

void TraceUnit::record(uint32_t pc, bool mode24) {
    const uint32_t entry = entryOf(pc, mode24);
    firstPending_ = false;
    undo_ = Undo{true, false, 0, wrapped_};
    if (entries_.size() < maxEntries()) {
        entries_.push_back(entry);
        undo_.pushed = true;
        return;
    }
    undo_.overwritten = entries_[head_];
    entries_[head_] = entry;
    head_ = (head_ + 1) % maxEntries();
    wrapped_ = true;
}

void TraceUnit::takeBackNewest() {
    if (!undo_.valid) return;
    if (undo_.pushed) {
        entries_.pop_back();
    } else {
        head_ = (head_ + maxEntries() - 1) % maxEntries();
        entries_[head_] = undo_.overwritten;
        wrapped_ = undo_.wrapped;
    }
    undo_ = Undo{};
}

void TraceUnit::executed(uint32_t address, uint32_t nextPc, bool flowChange, bool mode24,
                         bool nextMode24) {
    if (!armed_) return;
    if (firstPending_) record(address, mode24);
    undo_ = Undo{};
    if (flowChange || nextMode24 != mode24) record(nextPc, nextMode24);
    last_ = LastInstruction{true, address, mode24};
}

void TraceUnit::interruptEntered(uint32_t vector, bool mode24) {
    if (!armed_) return;
    if (last_.valid) {
        takeBackNewest();
        const uint32_t cut = entryOf(last_.address, last_.mode24);
        const bool isNewest =
            !entries_.empty() && entries_[(head_ + entries_.size() - 1) % entries_.size()] == cut;
        if (!isNewest) record(last_.address, last_.mode24);
    }
    record(vector, mode24);
    undo_ = Undo{};
    last_ = LastInstruction{};
}

uint8_t TraceUnit::statusFlags() const {
    uint8_t flags = 0;
    if (!entries_.empty()) flags |= trace_flag::HAS_DATA;
    if (wrapped_) flags |= trace_flag::WRAPPED;
    if (areaUsed_) flags |= trace_flag::AREA_USED;
    return flags;
}

void TraceUnit::externalWrite(uint32_t address) {
    if (watchesArea() && address < areaEnd_ && address + capacity_ >= areaEnd_) areaUsed_ = true;
}

uint16_t TraceUnit::count() const {
    return static_cast<uint16_t>(entries_.size() * (entryMode24_ ? 3 : 2));
}

std::vector<uint8_t> TraceUnit::stream() const {
    std::vector<uint8_t> out;
    out.reserve(1 + count());
    out.push_back(statusFlags());
    // Newest first: walk the ring backwards from the slot before head_.
    const size_t n = entries_.size();
    for (size_t k = 0; k < n; ++k) {
        const uint32_t e = entries_[(head_ + n - 1 - k) % n];
        if (entryMode24_) out.push_back(static_cast<uint8_t>(e >> 16));
        out.push_back(static_cast<uint8_t>(e >> 8));
        out.push_back(static_cast<uint8_t>(e));
    }
    return out;
}

void TraceUnit::read(uint8_t* out, size_t n, bool first) {
    if (first || readStream_.empty()) {
        readStream_ = stream();
        readPos_ = 0;
    }
    for (size_t i = 0; i < n; ++i) {
        out[i] = readPos_ < readStream_.size() ? readStream_[readPos_] : 0xFF;
        ++readPos_;
    }
}

}  // namespace emulator
