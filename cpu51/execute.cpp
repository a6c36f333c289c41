// The instruction interpreter: one switch on the opcode, specialised per
// address mode and per "anything to check" so that a plain run pays for no
// observer, stop address or event bookkeeping.
#include <algorithm>

#include "cpu51/core.h"
#include "cpu51/tables.h"

namespace cpu51 {
namespace {

constexpr uint8_t kPsw = sfr::PSW - 0x80;
constexpr uint8_t kAcc = sfr::ACC - 0x80;
constexpr uint8_t kB = sfr::B - 0x80;
constexpr uint8_t kSp = sfr::SP - 0x80;
constexpr uint8_t kDps = sfr::DPS - 0x80;
constexpr uint8_t kInterruptCallOpcode = 0x12;  // the hardware performs an LCALL
constexpr uint8_t kInterruptCallCycles = 2;

// Ports read-modify-write their latch, not their pins.
constexpr bool isPort(uint8_t address) {
    return (address & 0x8F) == 0x80;
}

// 24-bit mode lengthens AJMP, ACALL, LJMP, LCALL and MOV DPTR,#data only.
constexpr bool branchesKeepTheirLength() {
    for (unsigned op = 0; op < 256; ++op)
        if (kFlowClass[op] == Flow::branch &&
            ((op & 0x0F) == 0x01 || op == 0x02 || op == 0x12 || op == 0x90))
            return false;
    return true;
}
static_assert(branchesKeepTheirLength());

}  // namespace

// ---------------------------------------------------------------- operand access

inline void Cpu::setA(uint8_t value) {
    sfr_[kAcc] = value;
    sfr_[kPsw] = static_cast<uint8_t>((sfr_[kPsw] & ~kPswP) | parity(value));
}

inline uint8_t Cpu::readDirect(uint8_t address) {
    return address < 0x80 ? iram_[address] : readSfr(address);
}

inline uint8_t Cpu::readForModify(uint8_t address) {
    if (address < 0x80) return iram_[address];
    return isPort(address) ? sfr_[address & 0x7F] : readSfr(address);
}

inline void Cpu::writeDirect(uint8_t address, uint8_t value) {
    if (address < 0x80)
        iram_[address] = value;
    else
        writeSfr(address, value);
}

inline bool Cpu::readBit(uint8_t bit) {
    uint8_t byte = bit < 0x80 ? iram_[0x20 + (bit >> 3)] : readSfr(bit & 0xF8);
    return (byte >> (bit & 7)) & 1;
}

inline bool Cpu::readBitForModify(uint8_t bit) {
    uint8_t address = bit < 0x80 ? static_cast<uint8_t>(0x20 + (bit >> 3)) : (bit & 0xF8);
    return (readForModify(address) >> (bit & 7)) & 1;
}

inline void Cpu::writeBit(uint8_t bit, bool value) {
    uint8_t address = bit < 0x80 ? static_cast<uint8_t>(0x20 + (bit >> 3)) : (bit & 0xF8);
    uint8_t mask = static_cast<uint8_t>(1u << (bit & 7));
    uint8_t byte = readForModify(address);
    writeDirect(address, static_cast<uint8_t>(value ? (byte | mask) : (byte & ~mask)));
}

inline void Cpu::push(uint8_t value) {
    uint8_t sp = static_cast<uint8_t>(sfr_[kSp] + 1);
    sfr_[kSp] = sp;
    iram_[sp] = value;
}

inline uint8_t Cpu::pop() {
    uint8_t sp = sfr_[kSp];
    sfr_[kSp] = static_cast<uint8_t>(sp - 1);
    return iram_[sp];
}

// Low byte first; in 24-bit mode the upper byte goes last.
inline void Cpu::pushPc(uint32_t pc) {
    push(static_cast<uint8_t>(pc));
    push(static_cast<uint8_t>(pc >> 8));
    if (wide_) push(static_cast<uint8_t>(pc >> 16));
}

inline uint32_t Cpu::popPc() {
    uint32_t pc = 0;
    if (wide_) pc = uint32_t{pop()} << 16;
    pc |= uint32_t{pop()} << 8;
    pc |= pop();
    return pc;
}

inline void Cpu::add(uint8_t value, unsigned carry) {
    unsigned a = sfr_[kAcc];
    unsigned r = a + value + carry;
    uint8_t psw = sfr_[kPsw] & static_cast<uint8_t>(~(kPswCy | kPswAc | kPswOv));
    if (r > 0xFF) psw |= kPswCy;
    if ((a & 0xF) + (value & 0xFu) + carry > 0xF) psw |= kPswAc;
    if ((a ^ r) & (value ^ r) & 0x80) psw |= kPswOv;
    sfr_[kPsw] = psw;
    setA(static_cast<uint8_t>(r));
}

inline void Cpu::subb(uint8_t value) {
    unsigned a = sfr_[kAcc];
    unsigned carry = (sfr_[kPsw] & kPswCy) ? 1 : 0;
    unsigned r = a - value - carry;
    uint8_t psw = sfr_[kPsw] & static_cast<uint8_t>(~(kPswCy | kPswAc | kPswOv));
    if (a < value + carry) psw |= kPswCy;
    if ((a & 0xF) < (value & 0xFu) + carry) psw |= kPswAc;
    if ((a ^ value) & (a ^ r) & 0x80) psw |= kPswOv;
    sfr_[kPsw] = psw;
    setA(static_cast<uint8_t>(r));
}

// DA only ever sets CY; it never clears it.
inline void Cpu::decimalAdjust() {
    unsigned a = sfr_[kAcc];
    uint8_t psw = sfr_[kPsw];
    if ((a & 0x0F) > 9 || (psw & kPswAc)) {
        a += 0x06;
        if (a > 0xFF) psw |= kPswCy;
        a &= 0xFF;
    }
    if ((a & 0xF0) > 0x90 || (psw & kPswCy)) {
        a += 0x60;
        if (a > 0xFF) psw |= kPswCy;
        a &= 0xFF;
    }
    sfr_[kPsw] = psw;
    setA(static_cast<uint8_t>(a));
}

inline uint32_t Cpu::xdataAddressAtDptr() const {
    unsigned s = dpIndex();
    uint32_t a = (uint32_t{sfr_[kDphIndex[s]]} << 8) | sfr_[kDplIndex[s]];
    if (wide_) a |= uint32_t{sfr_[kDpxIndex[s]]} << 16;
    return a;
}

inline void Cpu::afterDptrUse() {
    if (sfr_[kDps] & kDpsTsl) sfr_[kDps] ^= kDpsSel;
}

inline void Cpu::incDptr() {
    unsigned s = dpIndex();
    bool down = (sfr_[kDps] & (s ? kDpsId1 : kDpsId0)) != 0;
    uint32_t mask = wide_ ? 0xFFFFFF : 0xFFFF;
    uint32_t value = (xdataAddressAtDptr() + (down ? mask : 1)) & mask;
    sfr_[kDplIndex[s]] = static_cast<uint8_t>(value);
    sfr_[kDphIndex[s]] = static_cast<uint8_t>(value >> 8);
    if (wide_) sfr_[kDpxIndex[s]] = static_cast<uint8_t>(value >> 16);
    afterDptrUse();
}

// ---------------------------------------------------------------- interrupts

template <bool kChecked>
inline void Cpu::serviceInterrupts() {
    if (holdOff_) {
        holdOff_ = false;
        return;
    }
    if (!(sfr_[sfr::IE - 0x80] & kIeEa) || sources_.empty() || (inService_ & 2)) return;
    const Source* best = nullptr;
    int bestLevel = 0;
    for (const Source& s : sources_) {
        const InterruptSource& declared = s.declared;
        if (!sourceBit(declared.request)) continue;
        if (declared.enable.address != 0 && !sourceBit(declared.enable)) continue;
        int level = sourceBit(declared.priority) ? 2 : 1;
        if (level > bestLevel) {
            best = &s;
            bestLevel = level;
            if (level == 2) break;
        }
    }
    if (!best || bestLevel <= interruptLevel()) return;

    const InterruptSource& declared = best->declared;
    uint32_t returnPc = pc_;
    pushPc(returnPc);
    pc_ = declared.vector & addressMask();
    inService_ |= static_cast<uint8_t>(bestLevel);
    // A level-triggered input (mode bit given and clear) keeps its flag.
    bool levelTriggered = declared.mode.address != 0 && !sourceBit(declared.mode);
    if (declared.autoClear && !levelTriggered)
        sfr_[declared.request.address & 0x7F] &= static_cast<uint8_t>(~declared.request.mask);
    cycles_ += kInterruptCallCycles;
    if constexpr (kChecked) {
        if (observer_) {
            InstructionEvent event;
            event.address = returnPc;
            event.nextPc = pc_;
            event.opcode = kInterruptCallOpcode;
            event.flow = Flow::interruptEntry;
            event.taken = true;
            event.wide = wide_;
            event.cycles = kInterruptCallCycles;
            if (!observer_->onInstruction(*this, event)) requestStop();
        }
    }
}

// ---------------------------------------------------------------- the interpreter

template <bool kWide, bool kChecked>
inline void Cpu::execute() {
    constexpr uint32_t M = kWide ? 0xFFFFFF : 0xFFFF;
    auto fetch = [this]() -> uint8_t {
        uint8_t v;
        if constexpr (kWide)
            v = code(pc_);
        else
            v = page0_[pc_];
        pc_ = (pc_ + 1) & M;
        return v;
    };
    auto relJump = [this](uint8_t rel) { pc_ = (pc_ + static_cast<int8_t>(rel)) & M; };
    auto reg = [this](unsigned n) -> uint8_t& { return iram_[bankBase_ + (n & 7)]; };
    auto ind = [this](unsigned n) -> uint8_t& { return iram_[iram_[bankBase_ + (n & 1)]]; };
    auto carry = [this]() -> unsigned { return (sfr_[kPsw] & kPswCy) ? 1 : 0; };
    auto setCarry = [this](bool c) {
        sfr_[kPsw] = static_cast<uint8_t>(c ? (sfr_[kPsw] | kPswCy) : (sfr_[kPsw] & ~kPswCy));
    };
    auto absTarget = [this, &fetch](uint8_t op) -> uint32_t {
        if constexpr (kWide) {
            uint32_t hi = fetch();
            uint32_t lo = fetch();
            return (pc_ & 0xF80000) | (uint32_t{op & 0xE0u} << 11) | (hi << 8) | lo;
        } else {
            uint32_t lo = fetch();
            return (pc_ & 0xF800) | (uint32_t{op & 0xE0u} << 3) | lo;
        }
    };
    auto longTarget = [&fetch]() -> uint32_t {
        uint32_t t = 0;
        if constexpr (kWide) t = uint32_t{fetch()} << 16;
        t |= uint32_t{fetch()} << 8;
        return t | fetch();
    };
    auto xdataIndirect = [this](unsigned n) -> uint32_t {
        uint32_t a = (uint32_t{sfr_[sfr::P2 - 0x80]} << 8) | iram_[bankBase_ + (n & 1)];
        if constexpr (kWide) a |= uint32_t{sfr_[sfr::MXAX - 0x80]} << 16;
        return a;
    };

    const uint32_t start = pc_;
    // A jump to itself is the program's way of ending.
    auto jumpTo = [this, start](uint32_t target) {
        if (target == start && stopOnEndlessLoop_) {
            stopReason_ = StopReason::endlessLoop;
            leaveLoop_ = true;
        }
        pc_ = target;
    };
    const uint8_t op = fetch();
    ++instructions_;
    cycles_ += kCycles[op];

    switch (op) {
        case 0x00:  // NOP
        case 0xA5:  // undefined: a one-byte no-operation
            break;

        // ---- jumps and calls
        case 0x01:
        case 0x21:
        case 0x41:
        case 0x61:
        case 0x81:
        case 0xA1:
        case 0xC1:
        case 0xE1: {  // AJMP
            uint32_t t = absTarget(op);
            jumpTo(t);
            break;
        }
        case 0x11:
        case 0x31:
        case 0x51:
        case 0x71:
        case 0x91:
        case 0xB1:
        case 0xD1:
        case 0xF1: {  // ACALL
            uint32_t t = absTarget(op);
            pushPc(pc_);
            pc_ = t;
            break;
        }
        case 0x02: {  // LJMP
            uint32_t t = longTarget() & M;
            jumpTo(t);
            break;
        }
        case 0x12: {  // LCALL
            uint32_t t = longTarget() & M;
            pushPc(pc_);
            pc_ = t;
            break;
        }
        case 0x80: {  // SJMP
            uint8_t rel = fetch();
            jumpTo((pc_ + static_cast<int8_t>(rel)) & M);
            break;
        }
        case 0x73:  // JMP @A+DPTR
            pc_ = (xdataAddressAtDptr() + sfr_[kAcc]) & M;
            break;
        case 0x22:  // RET
            pc_ = popPc() & M;
            break;
        case 0x32:  // RETI
            pc_ = popPc() & M;
            if (inService_ & 2)
                inService_ &= 1;
            else
                inService_ = 0;
            holdOff_ = true;
            break;

        // ---- conditional branches
        case 0x10: {  // JBC bit,rel
            uint8_t bit = fetch();
            uint8_t rel = fetch();
            if (readBitForModify(bit)) {
                writeBit(bit, false);
                relJump(rel);
            }
            break;
        }
        case 0x20: {  // JB bit,rel
            uint8_t bit = fetch();
            uint8_t rel = fetch();
            if (readBit(bit)) relJump(rel);
            break;
        }
        case 0x30: {  // JNB bit,rel
            uint8_t bit = fetch();
            uint8_t rel = fetch();
            if (!readBit(bit)) relJump(rel);
            break;
        }
        case 0x40: {  // JC
            uint8_t rel = fetch();
            if (carry()) relJump(rel);
            break;
        }
        case 0x50: {  // JNC
            uint8_t rel = fetch();
            if (!carry()) relJump(rel);
            break;
        }
        case 0x60: {  // JZ
            uint8_t rel = fetch();
            if (sfr_[kAcc] == 0) relJump(rel);
            break;
        }
        case 0x70: {  // JNZ
            uint8_t rel = fetch();
            if (sfr_[kAcc] != 0) relJump(rel);
            break;
        }
        case 0xB4: {  // CJNE A,#data,rel
            uint8_t v = fetch();
            uint8_t rel = fetch();
            setCarry(sfr_[kAcc] < v);
            if (sfr_[kAcc] != v) relJump(rel);
            break;
        }
        case 0xB5: {  // CJNE A,direct,rel
            uint8_t v = readDirect(fetch());
            uint8_t rel = fetch();
            setCarry(sfr_[kAcc] < v);
            if (sfr_[kAcc] != v) relJump(rel);
            break;
        }
        case 0xB6:
        case 0xB7: {  // CJNE @Ri,#data,rel
            uint8_t x = ind(op);
            uint8_t v = fetch();
            uint8_t rel = fetch();
            setCarry(x < v);
            if (x != v) relJump(rel);
            break;
        }
        case 0xB8:
        case 0xB9:
        case 0xBA:
        case 0xBB:
        case 0xBC:
        case 0xBD:
        case 0xBE:
        case 0xBF: {  // CJNE Rn,#data,rel
            uint8_t x = reg(op);
            uint8_t v = fetch();
            uint8_t rel = fetch();
            setCarry(x < v);
            if (x != v) relJump(rel);
            break;
        }
        case 0xD5: {  // DJNZ direct,rel
            uint8_t a = fetch();
            uint8_t rel = fetch();
            uint8_t v = static_cast<uint8_t>(readForModify(a) - 1);
            writeDirect(a, v);
            if (v != 0) relJump(rel);
            break;
        }
        case 0xD8:
        case 0xD9:
        case 0xDA:
        case 0xDB:
        case 0xDC:
        case 0xDD:
        case 0xDE:
        case 0xDF: {  // DJNZ Rn,rel
            uint8_t rel = fetch();
            if (--reg(op) != 0) relJump(rel);
            break;
        }

        // ---- rotates and accumulator operations
        case 0x03: {  // RR A
            uint8_t a = sfr_[kAcc];
            setA(static_cast<uint8_t>((a >> 1) | (a << 7)));
            break;
        }
        case 0x13: {  // RRC A
            uint8_t a = sfr_[kAcc];
            unsigned c = carry();
            setCarry(a & 1);
            setA(static_cast<uint8_t>((a >> 1) | (c << 7)));
            break;
        }
        case 0x23: {  // RL A
            uint8_t a = sfr_[kAcc];
            setA(static_cast<uint8_t>((a << 1) | (a >> 7)));
            break;
        }
        case 0x33: {  // RLC A
            uint8_t a = sfr_[kAcc];
            unsigned c = carry();
            setCarry(a & 0x80);
            setA(static_cast<uint8_t>((a << 1) | c));
            break;
        }
        case 0xC4: {  // SWAP A
            uint8_t a = sfr_[kAcc];
            setA(static_cast<uint8_t>((a << 4) | (a >> 4)));
            break;
        }
        case 0xE4:  // CLR A
            setA(0);
            break;
        case 0xF4:  // CPL A
            setA(static_cast<uint8_t>(~sfr_[kAcc]));
            break;
        case 0xD4:  // DA A
            decimalAdjust();
            break;
        case 0xA4: {  // MUL AB
            unsigned r = unsigned{sfr_[kAcc]} * sfr_[kB];
            sfr_[kB] = static_cast<uint8_t>(r >> 8);
            uint8_t psw = sfr_[kPsw] & static_cast<uint8_t>(~(kPswCy | kPswOv));
            if (r > 0xFF) psw |= kPswOv;
            sfr_[kPsw] = psw;
            setA(static_cast<uint8_t>(r));
            break;
        }
        case 0x84: {  // DIV AB; by zero: OV set, A and B left as they were
            uint8_t a = sfr_[kAcc];
            uint8_t b = sfr_[kB];
            uint8_t psw = sfr_[kPsw] & static_cast<uint8_t>(~(kPswCy | kPswOv));
            if (b == 0) {
                sfr_[kPsw] = psw | kPswOv;
            } else {
                sfr_[kPsw] = psw;
                sfr_[kB] = static_cast<uint8_t>(a % b);
                setA(static_cast<uint8_t>(a / b));
            }
            break;
        }

        // ---- INC / DEC
        case 0x04:
            setA(static_cast<uint8_t>(sfr_[kAcc] + 1));
            break;
        case 0x05: {
            uint8_t a = fetch();
            writeDirect(a, static_cast<uint8_t>(readForModify(a) + 1));
            break;
        }
        case 0x06:
        case 0x07:
            ++ind(op);
            break;
        case 0x08:
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x0E:
        case 0x0F:
            ++reg(op);
            break;
        case 0x14:
            setA(static_cast<uint8_t>(sfr_[kAcc] - 1));
            break;
        case 0x15: {
            uint8_t a = fetch();
            writeDirect(a, static_cast<uint8_t>(readForModify(a) - 1));
            break;
        }
        case 0x16:
        case 0x17:
            --ind(op);
            break;
        case 0x18:
        case 0x19:
        case 0x1A:
        case 0x1B:
        case 0x1C:
        case 0x1D:
        case 0x1E:
        case 0x1F:
            --reg(op);
            break;
        case 0xA3:  // INC DPTR
            incDptr();
            break;

        // ---- ADD, ADDC, SUBB
        case 0x24:
            add(fetch(), 0);
            break;
        case 0x25:
            add(readDirect(fetch()), 0);
            break;
        case 0x26:
        case 0x27:
            add(ind(op), 0);
            break;
        case 0x28:
        case 0x29:
        case 0x2A:
        case 0x2B:
        case 0x2C:
        case 0x2D:
        case 0x2E:
        case 0x2F:
            add(reg(op), 0);
            break;
        case 0x34:
            add(fetch(), carry());
            break;
        case 0x35:
            add(readDirect(fetch()), carry());
            break;
        case 0x36:
        case 0x37:
            add(ind(op), carry());
            break;
        case 0x38:
        case 0x39:
        case 0x3A:
        case 0x3B:
        case 0x3C:
        case 0x3D:
        case 0x3E:
        case 0x3F:
            add(reg(op), carry());
            break;
        case 0x94:
            subb(fetch());
            break;
        case 0x95:
            subb(readDirect(fetch()));
            break;
        case 0x96:
        case 0x97:
            subb(ind(op));
            break;
        case 0x98:
        case 0x99:
        case 0x9A:
        case 0x9B:
        case 0x9C:
        case 0x9D:
        case 0x9E:
        case 0x9F:
            subb(reg(op));
            break;

        // ---- ORL, ANL, XRL
        case 0x42: {
            uint8_t a = fetch();
            writeDirect(a, readForModify(a) | sfr_[kAcc]);
            break;
        }
        case 0x43: {
            uint8_t a = fetch();
            uint8_t v = fetch();
            writeDirect(a, readForModify(a) | v);
            break;
        }
        case 0x44:
            setA(sfr_[kAcc] | fetch());
            break;
        case 0x45:
            setA(sfr_[kAcc] | readDirect(fetch()));
            break;
        case 0x46:
        case 0x47:
            setA(sfr_[kAcc] | ind(op));
            break;
        case 0x48:
        case 0x49:
        case 0x4A:
        case 0x4B:
        case 0x4C:
        case 0x4D:
        case 0x4E:
        case 0x4F:
            setA(sfr_[kAcc] | reg(op));
            break;
        case 0x52: {
            uint8_t a = fetch();
            writeDirect(a, readForModify(a) & sfr_[kAcc]);
            break;
        }
        case 0x53: {
            uint8_t a = fetch();
            uint8_t v = fetch();
            writeDirect(a, readForModify(a) & v);
            break;
        }
        case 0x54:
            setA(sfr_[kAcc] & fetch());
            break;
        case 0x55:
            setA(sfr_[kAcc] & readDirect(fetch()));
            break;
        case 0x56:
        case 0x57:
            setA(sfr_[kAcc] & ind(op));
            break;
        case 0x58:
        case 0x59:
        case 0x5A:
        case 0x5B:
        case 0x5C:
        case 0x5D:
        case 0x5E:
        case 0x5F:
            setA(sfr_[kAcc] & reg(op));
            break;
        case 0x62: {
            uint8_t a = fetch();
            writeDirect(a, readForModify(a) ^ sfr_[kAcc]);
            break;
        }
        case 0x63: {
            uint8_t a = fetch();
            uint8_t v = fetch();
            writeDirect(a, readForModify(a) ^ v);
            break;
        }
        case 0x64:
            setA(sfr_[kAcc] ^ fetch());
            break;
        case 0x65:
            setA(sfr_[kAcc] ^ readDirect(fetch()));
            break;
        case 0x66:
        case 0x67:
            setA(sfr_[kAcc] ^ ind(op));
            break;
        case 0x68:
        case 0x69:
        case 0x6A:
        case 0x6B:
        case 0x6C:
        case 0x6D:
        case 0x6E:
        case 0x6F:
            setA(sfr_[kAcc] ^ reg(op));
            break;

        // ---- carry-bit logic
        case 0x72:
            setCarry(carry() | readBit(fetch()));
            break;  // ORL C,bit
        case 0x82:
            setCarry(carry() & readBit(fetch()));
            break;  // ANL C,bit
        case 0xA0:
            setCarry(carry() | !readBit(fetch()));
            break;  // ORL C,/bit
        case 0xB0:
            setCarry(carry() & !readBit(fetch()));
            break;  // ANL C,/bit
        case 0xA2:
            setCarry(readBit(fetch()));
            break;  // MOV C,bit
        case 0x92:
            writeBit(fetch(), carry());
            break;  // MOV bit,C
        case 0xB2: {
            uint8_t b = fetch();
            writeBit(b, !readBitForModify(b));
            break;
        }  // CPL bit
        case 0xB3:
            setCarry(!carry());
            break;  // CPL C
        case 0xC2:
            writeBit(fetch(), false);
            break;  // CLR bit
        case 0xC3:
            setCarry(false);
            break;  // CLR C
        case 0xD2:
            writeBit(fetch(), true);
            break;  // SETB bit
        case 0xD3:
            setCarry(true);
            break;  // SETB C

        // ---- MOV
        case 0x74:
            setA(fetch());
            break;
        case 0x75: {
            uint8_t a = fetch();
            writeDirect(a, fetch());
            break;
        }
        case 0x76:
        case 0x77:
            ind(op) = fetch();
            break;
        case 0x78:
        case 0x79:
        case 0x7A:
        case 0x7B:
        case 0x7C:
        case 0x7D:
        case 0x7E:
        case 0x7F:
            reg(op) = fetch();
            break;
        case 0x85: {  // MOV direct,direct: source byte first
            uint8_t src = fetch();
            uint8_t dst = fetch();
            writeDirect(dst, readDirect(src));
            break;
        }
        case 0x86:
        case 0x87: {
            uint8_t a = fetch();
            writeDirect(a, ind(op));
            break;
        }
        case 0x88:
        case 0x89:
        case 0x8A:
        case 0x8B:
        case 0x8C:
        case 0x8D:
        case 0x8E:
        case 0x8F: {
            uint8_t a = fetch();
            writeDirect(a, reg(op));
            break;
        }
        case 0xA6:
        case 0xA7:
            ind(op) = readDirect(fetch());
            break;
        case 0xA8:
        case 0xA9:
        case 0xAA:
        case 0xAB:
        case 0xAC:
        case 0xAD:
        case 0xAE:
        case 0xAF:
            reg(op) = readDirect(fetch());
            break;
        case 0xE5:
            setA(readDirect(fetch()));
            break;
        case 0xE6:
        case 0xE7:
            setA(ind(op));
            break;
        case 0xE8:
        case 0xE9:
        case 0xEA:
        case 0xEB:
        case 0xEC:
        case 0xED:
        case 0xEE:
        case 0xEF:
            setA(reg(op));
            break;
        case 0xF5:
            writeDirect(fetch(), sfr_[kAcc]);
            break;
        case 0xF6:
        case 0xF7:
            ind(op) = sfr_[kAcc];
            break;
        case 0xF8:
        case 0xF9:
        case 0xFA:
        case 0xFB:
        case 0xFC:
        case 0xFD:
        case 0xFE:
        case 0xFF:
            reg(op) = sfr_[kAcc];
            break;
        case 0x90: {  // MOV DPTR,#data (24-bit data in 24-bit mode)
            unsigned s = dpIndex();
            if constexpr (kWide) sfr_[kDpxIndex[s]] = fetch();
            sfr_[kDphIndex[s]] = fetch();
            sfr_[kDplIndex[s]] = fetch();
            afterDptrUse();
            break;
        }

        // ---- exchanges
        case 0xC5: {
            uint8_t a = fetch();
            uint8_t v = readDirect(a);
            writeDirect(a, sfr_[kAcc]);
            setA(v);
            break;
        }
        case 0xC6:
        case 0xC7: {
            uint8_t& m = ind(op);
            uint8_t v = m;
            m = sfr_[kAcc];
            setA(v);
            break;
        }
        case 0xC8:
        case 0xC9:
        case 0xCA:
        case 0xCB:
        case 0xCC:
        case 0xCD:
        case 0xCE:
        case 0xCF: {
            uint8_t& m = reg(op);
            uint8_t v = m;
            m = sfr_[kAcc];
            setA(v);
            break;
        }
        case 0xD6:
        case 0xD7: {  // XCHD A,@Ri
            uint8_t& m = ind(op);
            uint8_t a = sfr_[kAcc];
            uint8_t v = m;
            m = static_cast<uint8_t>((v & 0xF0) | (a & 0x0F));
            setA(static_cast<uint8_t>((a & 0xF0) | (v & 0x0F)));
            break;
        }

        // ---- stack
        case 0xC0:
            push(readDirect(fetch()));
            break;
        case 0xD0: {
            uint8_t v = pop();
            writeDirect(fetch(), v);
            break;
        }

        // ---- code and external data
        case 0x83:  // MOVC A,@A+PC
            setA(code((pc_ + sfr_[kAcc]) & M));
            break;
        case 0x93:  // MOVC A,@A+DPTR
            setA(code((xdataAddressAtDptr() + sfr_[kAcc]) & M));
            afterDptrUse();
            break;
        case 0xE0:  // MOVX A,@DPTR
            setA(xdata(xdataAddressAtDptr()));
            afterDptrUse();
            break;
        case 0xE2:
        case 0xE3:
            setA(xdata(xdataIndirect(op)));
            break;
        case 0xF0:  // MOVX @DPTR,A
            *xdataPtr(xdataAddressAtDptr()) = sfr_[kAcc];
            afterDptrUse();
            break;
        case 0xF2:
        case 0xF3:
            *xdataPtr(xdataIndirect(op)) = sfr_[kAcc];
            break;
    }

    if constexpr (kChecked) {
        const Flow flow = kFlowClass[op];
        event_.address = start;
        event_.nextPc = pc_;
        event_.opcode = op;
        event_.flow = flow;
        event_.wide = kWide;
        event_.cycles = kCycles[op];
        // Only a branch can fall through; no branch changes length in 24-bit mode.
        event_.taken = flow != Flow::sequential &&
                       (flow != Flow::branch || pc_ != ((start + kLength[op]) & M));
    }
}

// Checked before every instruction of a checked run: a plain scan, as there
// are only a few (breakpoints and the run's end).
inline bool Cpu::atStopAddress() const {
    for (uint32_t address : stopAddresses_)
        if (address == pc_) return true;
    return false;
}

template <bool kWide, bool kChecked>
uint64_t Cpu::runLoop(uint64_t budget) {
    uint64_t n = 0;
    while (n < budget) {
        if constexpr (kChecked) {
            if (atStopAddress()) {
                stopReason_ = StopReason::stopAddress;
                break;
            }
        }
        execute<kWide, kChecked>();
        ++n;
        if constexpr (kChecked) {
            if (observer_ && !observer_->onInstruction(*this, event_)) requestStop();
        }
        serviceInterrupts<kChecked>();
        if constexpr (kChecked) {
            if (observer_) observer_->onStepEnd(*this);
        }
        if (leaveLoop_) break;
    }
    return n;
}

uint64_t Cpu::dispatch(uint64_t budget) {
    leaveLoop_ = false;
    bool checked = observer_ != nullptr || !stopAddresses_.empty();
    uint64_t n;
    if (wide_)
        n = checked ? runLoop<true, true>(budget) : runLoop<true, false>(budget);
    else
        n = checked ? runLoop<false, true>(budget) : runLoop<false, false>(budget);
    leaveLoop_ = false;
    return n;
}

uint64_t Cpu::dispatchIgnoringStops(uint64_t budget) {
    std::vector<uint32_t> stops;
    stops.swap(stopAddresses_);
    uint64_t n = dispatch(budget);
    stopAddresses_.swap(stops);
    return n;
}

RunResult Cpu::run(uint64_t maxInstructions) {
    RunResult result;
    stopReason_ = StopReason::limit;
    if (maxInstructions == 0) return result;
    // A run that stopped at a stop address resumes by executing the
    // instruction there; any other run stops before it.
    if (atStopAddress()) {
        bool resuming = resumeValid_ && resumePc_ == pc_;
        resumeValid_ = false;
        if (!resuming) {
            result.reason = StopReason::stopAddress;
            resumeValid_ = true;
            resumePc_ = pc_;
            return result;
        }
        result.executed = dispatchIgnoringStops(1);
    }
    resumeValid_ = false;
    while (result.executed < maxInstructions && stopReason_ == StopReason::limit)
        result.executed += dispatch(maxInstructions - result.executed);
    result.reason = stopReason_;
    if (result.reason == StopReason::stopAddress) {
        resumeValid_ = true;
        resumePc_ = pc_;
    }
    return result;
}

RunResult Cpu::step() {
    RunResult result;
    stopReason_ = StopReason::limit;
    resumeValid_ = false;
    result.executed = dispatchIgnoringStops(1);
    result.reason = stopReason_;
    return result;
}

}  // namespace cpu51
