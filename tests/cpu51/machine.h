// A core with a program loaded at an address, for the cpu51 tests.
#pragma once

#include <cstdint>
#include <vector>

#include "cpu51/core.h"

namespace cpu51::testing {

struct Machine {
    Cpu cpu;

    void load(const std::vector<uint8_t>& bytes, uint32_t at = 0) {
        cpu.loadCode(at, bytes.data(), bytes.size());
        cpu.setPc(at);
    }
    // Turns the 24-bit contiguous mode on the way a program does.
    void enterWideMode() { cpu.setSfr(sfr::ACON, kAconContiguous); }
    uint8_t flags() const { return cpu.psw() & (kPswCy | kPswAc | kPswOv); }
};

}  // namespace cpu51::testing
