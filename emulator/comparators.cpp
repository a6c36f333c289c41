#include "emulator/comparators.h"

namespace emulator {

namespace {

// On YBUS a program entry is named by one bit; slot i of the table is the
// comparator whose bit is kYbusBits[i]. Bit 0x04 never names an entry and,
// with bit 7, marks the summary packet.
constexpr std::array<uint8_t, 6> kYbusBits = {0x01, 0x02, 0x08, 0x10, 0x20, 0x40};
constexpr uint8_t kYbusSummary = 0x80;

uint32_t address24(const uint8_t* p) {
    return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
}

}  // namespace

void ComparatorBank::clear() {
    program_ = {};
    data_ = {};
}

void ComparatorBank::loadData(const uint8_t* packet) {
    // Bytes 5-7 internal (short form), 8-10 direct (short), 11-15 external (long).
    data_[static_cast<size_t>(DataSpace::Internal)] = {packet[5], packet[6], packet[7]};
    data_[static_cast<size_t>(DataSpace::Direct)] = {packet[8], packet[9], packet[10]};
    data_[static_cast<size_t>(DataSpace::External)] = {packet[11], packet[12],
                                                       address24(packet + 13)};
}

void ComparatorBank::load(const uint8_t* packet) {
    loadData(packet);
    const uint8_t tag = packet[1];
    const uint32_t address = address24(packet + 2);
    if (kind_ != InterfaceKind::YBUS) {
        // High nibble: entry index; bit 0: enabled (JTAG also sets bit 1).
        const size_t slot = tag >> 4;
        if (slot < count_) program_[slot] = {(tag & 0x01) != 0, address};
        return;
    }
    if (tag & kYbusSummary) {
        for (size_t i = 0; i < kYbusBits.size(); ++i) {
            program_[i].enabled = (tag & kYbusBits[i]) != 0 && i < count_;
        }
        return;
    }
    for (size_t i = 0; i < kYbusBits.size(); ++i) {
        if (tag == kYbusBits[i] && i < count_) program_[i].address = address;
    }
}

bool ComparatorBank::programHit(uint32_t pc) const {
    for (size_t i = 0; i < count_ && i < program_.size(); ++i) {
        if (program_[i].enabled && program_[i].address == (pc & 0xFFFFFF)) return true;
    }
    return false;
}

bool ComparatorBank::dataHit(DataSpace space, uint32_t address, bool write, uint8_t value) const {
    const DataComparator& c = data_[static_cast<size_t>(space)];
    const uint8_t kindBit = write ? access::WRITE : access::READ;
    const uint8_t valueBit = write ? access::WRITE_VALUE : access::READ_VALUE;
    if (!(c.access & kindBit)) return false;
    const uint32_t mask = space == DataSpace::External ? 0xFFFFFF : 0xFF;
    if ((address & mask) != c.address) return false;
    return !(c.access & valueBit) || value == c.value;
}

}  // namespace emulator
