// Any code bytes in either mode: the core runs them, the disassembler decodes
// every instruction it meets, and nothing reads or writes out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "cpu51/core.h"
#include "cpu51/disasm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    cpu51::Cpu cpu;
    if (data[0] & 1) cpu.setSfr(cpu51::sfr::ACON, cpu51::kAconContiguous);
    cpu.loadCode(0, data + 1, size - 1);
    cpu.addInterruptSource({0x0B,
                            {cpu51::sfr::TCON, 0x20},
                            {cpu51::sfr::IE, 0x02},
                            {cpu51::sfr::IP, 0x02},
                            {},
                            1,
                            true});
    for (int i = 0; i < 2000; ++i) {
        cpu51::Disassembly d = cpu51::disassemble(cpu, cpu.pc());
        if (d.length != cpu51::instructionLength(cpu.code(cpu.pc()), cpu.wide())) std::abort();
        cpu.step();
    }
    return 0;
}
