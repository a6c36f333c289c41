#pragma once
// The debug IP's hardware comparators: program-address comparators that stop
// the CPU before it executes an address, and three data comparators that stop
// it after a matching access. Loaded by 16-byte packets whose first bytes
// differ by interface.

#include <array>
#include <cstddef>
#include <cstdint>

#include "emulator/probe_config.h"

namespace emulator {

enum class DataSpace : uint8_t { Internal, External, Direct };

// Access byte bits as the host passes them.
namespace access {
constexpr uint8_t READ = 0x01;
constexpr uint8_t WRITE = 0x02;
constexpr uint8_t READ_VALUE = 0x04;  // a read matches only with the compare value
constexpr uint8_t WRITE_VALUE = 0x08;
}  // namespace access

struct ProgramComparator {
    bool enabled = false;
    uint32_t address = 0;
};

struct DataComparator {
    uint8_t access = 0;  // 0: off
    uint8_t value = 0;
    uint32_t address = 0;
};

constexpr size_t MAX_PROGRAM_COMPARATORS = 8;

class ComparatorBank {
  public:
    ComparatorBank(InterfaceKind kind, uint8_t count) : kind_(kind), count_(count) {}

    // packet: the whole 16-byte comparator packet, command byte included.
    void load(const uint8_t* packet);
    void clear();

    bool programHit(uint32_t pc) const;
    bool dataHit(DataSpace space, uint32_t address, bool write, uint8_t value) const;

    const ProgramComparator& program(size_t i) const { return program_[i]; }
    const DataComparator& data(DataSpace space) const { return data_[static_cast<size_t>(space)]; }

  private:
    void loadData(const uint8_t* packet);

    InterfaceKind kind_;
    uint8_t count_;
    std::array<ProgramComparator, MAX_PROGRAM_COMPARATORS> program_{};
    std::array<DataComparator, 3> data_{};
};

}  // namespace emulator
