#include "emulator/data_access.h"

namespace emulator {

namespace {

// Operand kinds of one opcode. Direct operands name byte 1 (or 2) of the
// instruction; indirect ones go through R0/R1 (opcode bit 0).
enum Kind : uint8_t {
    NONE = 0,
    DIR_R = 1 << 0,   // reads the direct address in byte 1
    DIR_W = 1 << 1,   // writes it
    IND_R = 1 << 2,   // reads internal data at @Ri
    IND_W = 1 << 3,   // writes it
    EXT_R = 1 << 4,   // MOVX read (@DPTR for 0xE0, @Ri otherwise)
    EXT_W = 1 << 5,   // MOVX write
    DIR2_W = 1 << 6,  // MOV direct,direct: byte 2 written
    STACK = 1 << 7,   // PUSH (write at SP) or POP (read at SP + 1)
};

constexpr std::array<uint8_t, 256> makeKinds() {
    std::array<uint8_t, 256> k{};
    // Accumulator with a direct or indirect source.
    for (int row : {0x20, 0x30, 0x40, 0x50, 0x60, 0x90, 0xE0}) {
        k[row | 0x05] = DIR_R;
        k[row | 0x06] = IND_R;
        k[row | 0x07] = IND_R;
    }
    for (int op : {0x05, 0x15, 0xC5, 0xD5}) k[op] = DIR_R | DIR_W;  // INC, DEC, XCH, DJNZ
    for (int op : {0x06, 0x07, 0x16, 0x17, 0xC6, 0xC7, 0xD6, 0xD7}) k[op] = IND_R | IND_W;
    for (int op : {0x42, 0x43, 0x52, 0x53, 0x62, 0x63}) k[op] = DIR_R | DIR_W;  // ORL/ANL/XRL dir
    k[0xB5] = DIR_R;                                                            // CJNE A,direct
    k[0xB6] = k[0xB7] = IND_R;
    k[0xF5] = k[0x75] = DIR_W;
    for (int op = 0x88; op <= 0x8F; ++op) k[op] = DIR_W;  // MOV direct,Rn
    for (int op = 0xA8; op <= 0xAF; ++op) k[op] = DIR_R;  // MOV Rn,direct
    k[0x86] = k[0x87] = IND_R | DIR_W;                    // MOV direct,@Ri
    k[0xA6] = k[0xA7] = DIR_R | IND_W;                    // MOV @Ri,direct
    k[0xF6] = k[0xF7] = k[0x76] = k[0x77] = IND_W;
    k[0x85] = DIR_R | DIR2_W;
    k[0xC0] = DIR_R | STACK;
    k[0xD0] = DIR_W | STACK;
    k[0xE0] = EXT_R;
    k[0xE2] = k[0xE3] = EXT_R;
    k[0xF0] = k[0xF2] = k[0xF3] = EXT_W;
    return k;
}

constexpr std::array<uint8_t, 256> kKinds = makeKinds();

}  // namespace

DataAccessList instructionAccesses(const cpu51::Cpu& cpu, const cpu51::InstructionEvent& event) {
    DataAccessList list;
    if (event.flow == cpu51::Flow::interruptEntry) return list;
    const uint8_t kind = kKinds[event.opcode];
    if (kind == NONE) return list;
    const uint8_t b1 = cpu.code(event.address + 1);
    const uint8_t ri =
        cpu.iram(static_cast<uint8_t>((cpu.psw() & cpu51::kPswBank) | (event.opcode & 1)));
    if (kind & STACK) {
        const bool push = event.opcode == 0xC0;
        list.add(DataSpace::Internal, push ? cpu.sp() : static_cast<uint8_t>(cpu.sp() + 1), push);
    }
    if (kind & DIR_R) list.add(DataSpace::Direct, b1, false);
    if (kind & DIR_W) list.add(DataSpace::Direct, b1, true);
    if (kind & DIR2_W) list.add(DataSpace::Direct, cpu.code(event.address + 2), true);
    if (kind & IND_R) list.add(DataSpace::Internal, ri, false);
    if (kind & IND_W) list.add(DataSpace::Internal, ri, true);
    if (kind & (EXT_R | EXT_W)) {
        const uint32_t address =
            (event.opcode & 0x0F) == 0 ? cpu.dptr() : (uint32_t{cpu.sfr(cpu51::sfr::P2)} << 8) | ri;
        list.add(DataSpace::External, address, (kind & EXT_W) != 0);
    }
    return list;
}

uint8_t accessedValue(const cpu51::Cpu& cpu, const DataAccess& access) {
    switch (access.space) {
        case DataSpace::Internal:
            return cpu.iram(static_cast<uint8_t>(access.address));
        case DataSpace::External:
            return cpu.xdata(access.address);
        case DataSpace::Direct:
            break;
    }
    return access.address < 0x80 ? cpu.iram(static_cast<uint8_t>(access.address))
                                 : cpu.sfr(static_cast<uint8_t>(access.address));
}

}  // namespace emulator
