#pragma once
// Which data locations an executed instruction read or wrote, worked out
// after it ran from its opcode, operands and the registers it left behind.
// The data comparators use it; bit instructions and the implicit accumulator
// and register-bank operands are not modelled.

#include <array>
#include <cstddef>
#include <cstdint>

#include "cpu51/core.h"
#include "emulator/comparators.h"

namespace emulator {

struct DataAccess {
    DataSpace space;
    uint32_t address;
    bool write;
};

struct DataAccessList {
    std::array<DataAccess, 3> items{};
    size_t count = 0;
    void add(DataSpace space, uint32_t address, bool write) {
        if (count < items.size()) items[count++] = {space, address, write};
    }
};

DataAccessList instructionAccesses(const cpu51::Cpu& cpu, const cpu51::InstructionEvent& event);
// The byte at an access's location now: after the instruction, the value
// it read or wrote.
uint8_t accessedValue(const cpu51::Cpu& cpu, const DataAccess& access);

}  // namespace emulator
