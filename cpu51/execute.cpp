// The instruction interpreter, specialised per address mode and per "anything
// to check" so that a plain run pays for no observer, stop address or event
// bookkeeping.
//
// The PC, the counters and the register bank live in locals during a run:
// every byte the program stores may alias the core's members, so members
// would be reloaded after each store. The locals go back to the members
// before anything outside the loop can look (SFR hooks, the observer,
// interrupt entry) and are reloaded afterwards, as those may change them.
//
// Where the compiler has computed goto, each handler ends in its own
// dispatch (threaded code); elsewhere a switch does the same work.
#include <algorithm>

#include "cpu51/core.h"
#include "cpu51/tables.h"

#if defined(__GNUC__) || defined(__clang__)
// GCC and Clang accept label addresses (&&label) and computed goto (goto *p), which the handler
// table and threaded dispatch below need.
#define CPU51_THREADED 1
#else
// Other compilers get the switch form of the loop, with the same handlers reached through case
// labels.
#define CPU51_THREADED 0
#endif

namespace cpu51 {
namespace {

// sfr_ stores the SFR space indexed by address minus 0x80, the same index the access macros form
// with & 0x7F, so these constants index the registers the loop reads and writes without hooks.
constexpr uint8_t kPsw = sfr::PSW - 0x80;
constexpr uint8_t kAcc = sfr::ACC - 0x80;
constexpr uint8_t kB = sfr::B - 0x80;
constexpr uint8_t kSp = sfr::SP - 0x80;
constexpr uint8_t kDps = sfr::DPS - 0x80;
constexpr uint8_t kP2 = sfr::P2 - 0x80;
constexpr uint8_t kMxax = sfr::MXAX - 0x80;
// Interrupt entry is reported to the observer as if an LCALL had run; this is the opcode put in
// that event.
constexpr uint8_t kInterruptCallOpcode = 0x12;  // the hardware performs an LCALL
// Cycles added to the count for each interrupt entry, and reported in its event.
constexpr uint8_t kInterruptCallCycles = 2;

// Ports read-modify-write their latch, not their pins.
constexpr bool isPort(uint8_t address) {
    // Matches each address from 0x80 to 0xF0 whose low nibble is 0. READ_FOR_MODIFY then takes the
    // stored byte for these addresses and skips any read hook.
    return (address & 0x8F) == 0x80;
}

// The byte that holds a bit: 0x20..0x2F below 0x80, else its SFR.
constexpr uint8_t bitByte(uint8_t bit) {
    // Example: bit 0x35 lies in byte 0x26 at position 5; bit 0xE7 lies in SFR 0xE0 at position 7.
    // The loop pairs this with the mask 1 << (bit & 7).
    return bit < 0x80 ? static_cast<uint8_t>(0x20 + (bit >> 3)) : (bit & 0xF8);
}

// 24-bit mode lengthens AJMP, ACALL, LJMP, LCALL and MOV DPTR,#data only.
constexpr bool branchesKeepTheirLength() {
    // Checked at compile time against kFlowClass. The taken test at checkedEnd finds a branch's
    // fall-through address with kLength, so no opcode of class branch may be one that 24-bit mode
    // lengthens.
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
    // Writes A and recomputes PSW's parity flag from the new value. Handlers that compute a new
    // accumulator call this so that P follows it.
    sfr_[kAcc] = value;
    sfr_[kPsw] = static_cast<uint8_t>((sfr_[kPsw] & ~kPswP) | parity(value));
}

// SP is raised before the store and wraps in 8 bits, so a push with SP 0xFF stores at iram_[0x00].
inline void Cpu::push(uint8_t value) {
    uint8_t sp = static_cast<uint8_t>(sfr_[kSp] + 1);
    sfr_[kSp] = sp;
    iram_[sp] = value;
}

// Reads at SP and then lowers it, the reverse of push; SP 0x00 becomes 0xFF.
inline uint8_t Cpu::pop() {
    uint8_t sp = sfr_[kSp];
    sfr_[kSp] = static_cast<uint8_t>(sp - 1);
    return iram_[sp];
}

// Low byte first; in 24-bit mode the upper byte goes last.
inline void Cpu::pushPc(uint32_t pc) {
    // Example: in 24-bit mode pc 0x012345 pushes 0x45, then 0x23, then 0x01. popPc takes them back
    // in reverse order, so both must agree on wide_.
    push(static_cast<uint8_t>(pc));
    push(static_cast<uint8_t>(pc >> 8));
    if (wide_) push(static_cast<uint8_t>(pc >> 16));
}

// The upper byte comes off first only in 24-bit mode, mirroring pushPc. Changing wide_ between a
// call and its return would pop the wrong number of bytes.
inline uint32_t Cpu::popPc() {
    uint32_t pc = 0;
    if (wide_) pc = uint32_t{pop()} << 16;
    pc |= uint32_t{pop()} << 8;
    pc |= pop();
    return pc;
}

// Serves ADD and ADDC, which pass carry as 0 or the current CY. CY, AC and OV are cleared and then
// set from the full sum. Example: 0x7F + 0x01 gives 0x80, which sets AC and OV (both operands
// positive, result negative) and clears CY.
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

// The unsigned difference wraps, but only its low 8 bits are kept. CY marks a borrow out of bit 7
// and AC a borrow out of bit 3. Example: 0x80 - 0x01 with CY clear gives 0x7F and sets OV and AC,
// while CY stays clear.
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
    // Example: A 0x9A with AC and CY clear; low nibble 0xA > 9 gives 0xA0, high nibble above 9
    // adds 0x60 for 0x100, so CY is set and A becomes 0x00.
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

// dpIndex() picks the active data pointer, whose bytes the index tables locate. The result is
// DPH:DPL, with DPX as bits 16..23 in 24-bit mode only.
inline uint32_t Cpu::xdataAddressAtDptr() const {
    unsigned s = dpIndex();
    uint32_t a = (uint32_t{sfr_[kDphIndex[s]]} << 8) | sfr_[kDplIndex[s]];
    if (wide_) a |= uint32_t{sfr_[kDpxIndex[s]]} << 16;
    return a;
}

// With TSL set in DPS, each use toggles the selector, so the next DPTR instruction works on the
// other data pointer. It is called after INC DPTR, MOV DPTR, MOVC A,@A+DPTR and both MOVX @DPTR
// forms.
inline void Cpu::afterDptrUse() {
    if (sfr_[kDps] & kDpsTsl) sfr_[kDps] ^= kDpsSel;
}

// The ID bit of the selected pointer chooses the direction. Counting down adds the mask, which is
// minus one modulo the address width. Example in 16-bit mode: 0x0000 becomes 0xFFFF, and counting
// up 0xFFFF becomes 0x0000.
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

// Runs at the end of an instruction while the interrupt check is raised:
// after a store to an SFR some source reads, a RETI, a reset or an entry.
// With nothing to take it lowers the check until the next such event.
template <bool kChecked>
inline void Cpu::serviceInterrupts() {
    // Requests raised in this instruction's last cycle are polled after the next.
    const uint32_t late = sampledLate_;
    // Bit n of sampledLate_ flags source n as raised too late for this poll. It is cleared here so
    // those sources take part in the next poll.
    sampledLate_ = 0;
    // Set by RETI: the instruction after a return always runs before any new entry is considered.
    if (holdOff_) {
        holdOff_ = false;  // the check stays raised for the next instruction
        return;
    }
    // The check stays raised only if a late request exists or pollAlways_ is set; otherwise an SFR
    // store, RETI, reset or entry must raise it again.
    attention_ = late != 0 || pollAlways_
                     ? static_cast<uint8_t>(attention_ | kAttentionInterrupts)
                     : static_cast<uint8_t>(attention_ & ~kAttentionInterrupts);
    // Nothing is taken while EA is clear, when no sources are declared, or while a level-2 handler
    // is in service.
    if (!(sfr_[sfr::IE - 0x80] & kIeEa) || sources_.empty() || (inService_ & 2)) return;
    const Source* best = nullptr;
    int bestLevel = 0;
    // Sources are scanned in declaration order. The first pending level-2 source wins at once, and
    // among level-1 sources the first one found is kept, since only a higher level replaces best.
    for (size_t n = 0; n < sources_.size(); ++n) {
        const Source& s = sources_[n];
        const InterruptSource& declared = s.declared;
        // The request bit must be set. Late requests are skipped, but only the first 32 sources
        // can be flagged late.
        if (!sourceBit(declared.request) || (n < 32 && (late >> n) & 1)) continue;
        // An enable address of 0 marks a source that has no enable bit of its own, so it is gated
        // by EA alone.
        if (declared.enable.address != 0 && !sourceBit(declared.enable)) continue;
        int level = sourceBit(declared.priority) ? 2 : 1;
        if (level > bestLevel) {
            best = &s;
            bestLevel = level;
            if (level == 2) break;
        }
    }
    // Entry needs a level above interruptLevel(), so a level-1 request cannot interrupt a level-1
    // handler. Example: level 1 in service and a level-2 request pending gives an entry.
    if (!best || bestLevel <= interruptLevel()) return;

    const InterruptSource& declared = best->declared;
    // This runs between instructions, so pc_ already holds the next instruction's address, which
    // becomes the return address.
    uint32_t returnPc = pc_;
    pushPc(returnPc);
    pc_ = declared.vector & addressMask();
    // RETI later clears bit 2 if it is set, otherwise both bits, so nested levels unwind in order.
    inService_ |= static_cast<uint8_t>(bestLevel);
    // Another source may still be pending: look again after the next instruction.
    attention_ |= kAttentionInterrupts;
    // A level-triggered input (mode bit given and clear) keeps its flag.
    bool levelTriggered = declared.mode.address != 0 && !sourceBit(declared.mode);
    // The request flag is an SFR bit, cleared in sfr_ directly with no store hook. Edge-triggered
    // sources are cleared only when autoClear is set.
    if (declared.autoClear && !levelTriggered)
        sfr_[declared.request.address & 0x7F] &= static_cast<uint8_t>(~declared.request.mask);
    // The entry is charged cycles but not counted as an instruction.
    cycles_ += kInterruptCallCycles;
    if constexpr (kChecked) {
        // The event's address is the return address and nextPc the vector. An observer returning
        // false stops the run.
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

// Checked before every instruction of a checked run: a plain scan, as there
// are only a few (breakpoints and the run's end).
inline bool Cpu::atStopAddress() const {
    // Compares pc_, so the loop must SYNC before calling this.
    for (uint32_t address : stopAddresses_)
        if (address == pc_) return true;
    return false;
}

// ---------------------------------------------------------------- the interpreter

// Each instantiation leaves some of the shared exits unused.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-label"
#endif

// Four copies exist: 16- or 24-bit addressing, each with or without the per-instruction observer
// and stop-address work. It returns how many instructions ran, at most budget.
template <bool kWide, bool kChecked>
uint64_t Cpu::runLoop(uint64_t budget) {
    // Address mask: every pc update and code address is wrapped to 16 or 24 bits with it.
    constexpr uint32_t M = kWide ? 0xFFFFFF : 0xFFFF;
    uint8_t* const iram = iram_.data();
    uint8_t* const sfr = sfr_.data();
    // In 16-bit mode code bytes come straight from page0_ indexed by the masked address; 24-bit
    // mode goes through code().
    const uint8_t* const code0 = page0_;

    uint32_t pc = pc_;
    uint64_t cycles = cycles_;
    uint64_t count = instructions_;
    uint8_t* regs = iram + bankBase_;
    uint64_t left = budget;
    // Address of the instruction now executing: the self-jump test compares against it, and
    // checked runs report it.
    uint32_t start = pc;
    uint8_t op = 0;

    // Holds the hooked read's result across RELOAD inside READ_SFR's comma expression.
    uint8_t hookedValue = 0;  // what a hooked SFR read gave

    // The loop's helpers are macros, not lambdas: a closure holds the
    // locals' addresses, and then every byte store may alias them again.
#define SYNC() (pc_ = pc, cycles_ = cycles, instructions_ = count)
// bankBase_ is re-read because a hook or handler may have switched register banks.
#define RELOAD() (pc = pc_, cycles = cycles_, count = instructions_, regs = iram + bankBase_)
#define CODE_AT(address) (kWide ? code(address) : code0[address])
// pc advances first and the byte at the old address is read, so the pc wraps at M, for example
// from 0xFFFF to 0x0000 in 16-bit mode.
#define FETCH() (pc = (pc + 1) & M, CODE_AT((pc - 1) & M))
// The offset is signed and counts from the pc past the operands. Example: SJMP at 0x0100 with rel
// 0xFE continues at 0x0102 - 2 = 0x0100.
#define REL_JUMP(rel) (pc = (pc + static_cast<int8_t>(rel)) & M)
// The opcode's low bit picks R0 or R1, whose value addresses internal RAM. Indirect access reaches
// iram 0x80..0xFF, never the SFRs.
#define IND(n) iram[regs[(n)&1]]
#define CARRY() ((sfr[kPsw] & kPswCy) ? 1u : 0u)
#define SET_CARRY(c) \
    (sfr[kPsw] = static_cast<uint8_t>((c) ? (sfr[kPsw] | kPswCy) : (sfr[kPsw] & ~kPswCy)))
// AJMP/ACALL and LJMP/LCALL targets; the operand bytes in order.
#define ABS_TARGET(opcode)                                                                         \
    (kWide                                                                                         \
         ? (pc = (pc + 2) & M, (pc & 0xF80000) | (uint32_t{(opcode)&0xE0u} << 11) |                \
                                   (uint32_t{CODE_AT((pc - 2) & M)} << 8) | CODE_AT((pc - 1) & M)) \
         : (pc = (pc + 1) & M,                                                                     \
            (pc & 0xF800) | (uint32_t{(opcode)&0xE0u} << 3) | CODE_AT((pc - 1) & M)))
// As with ABS_TARGET, pc first moves past the operands, then the address is built high byte first:
// two bytes, or three in 24-bit mode. Example: LJMP 0x12 0x34 gives 0x1234.
#define LONG_TARGET()                                                                              \
    (kWide                                                                                         \
         ? (pc = (pc + 3) & M, (uint32_t{CODE_AT((pc - 3) & M)} << 16) |                           \
                                   (uint32_t{CODE_AT((pc - 2) & M)} << 8) | CODE_AT((pc - 1) & M)) \
         : (pc = (pc + 2) & M, (uint32_t{CODE_AT((pc - 2) & M)} << 8) | CODE_AT((pc - 1) & M)))
// P2 supplies bits 8..15 and the chosen Ri bits 0..7. In 24-bit mode MXAX supplies bits 16..23.
#define XDATA_INDIRECT(n) \
    ((uint32_t{sfr[kP2]} << 8) | regs[(n)&1] | (kWide ? uint32_t{sfr[kMxax]} << 16 : 0u))
    // SFR access as the CPU makes it: hooks and core effects leave the
    // loop's locals, so they are handed over and taken back.
#define READ_SFR(address)                                                  \
    ((hooked_[(address)&0x7F] & kReadHooked)                               \
         ? (SYNC(), hookedValue = readSfr(address), RELOAD(), hookedValue) \
         : sfr[(address)&0x7F])
// The old byte is captured and the new one stored before any hook runs. afterCpuSfrStore receives
// the full address with bit 7 set, the new value, the old value and the hook flags, with the
// locals handed over around the call.
#define WRITE_SFR(address, value)                                             \
    do {                                                                      \
        const uint8_t sa = (address), sv = (value), so = sfr[sa & 0x7F];      \
        sfr[sa & 0x7F] = sv;                                                  \
        if (const uint8_t flags = hooked_[sa & 0x7F]) {                       \
            SYNC();                                                           \
            afterCpuSfrStore(static_cast<uint8_t>(sa | 0x80), sv, so, flags); \
            RELOAD();                                                         \
        }                                                                     \
    } while (0)
// Addresses below 0x80 are internal RAM, which has no hooks; at or above 0x80 they are SFRs, read
// through any read hook.
#define READ_DIRECT(address) ((address) < 0x80 ? iram[address] : READ_SFR(address))
// Used by read-modify-write instructions: ports give their stored latch byte instead of calling
// the read hook.
#define READ_FOR_MODIFY(address) \
    ((address) < 0x80 ? iram[address] : isPort(address) ? sfr[(address)&0x7F] : READ_SFR(address))
// Address and value are each evaluated once, so a FETCH() argument reads exactly one code byte.
#define WRITE_DIRECT(address, value)                \
    do {                                            \
        const uint8_t da = (address), dv = (value); \
        if (da < 0x80)                              \
            iram[da] = dv;                          \
        else                                        \
            WRITE_SFR(da, dv);                      \
    } while (0)
// A plain bit test: an SFR bit is read through the byte's read hook, so a port bit gives its pin
// value.
#define READ_BIT(bit) \
    ((((bit) < 0x80 ? iram[0x20 + ((bit) >> 3)] : READ_SFR((bit)&0xF8)) >> ((bit)&7)) & 1)
// Same as READ_BIT, except a port bit comes from the latch.
#define READ_BIT_FOR_MODIFY(bit) ((READ_FOR_MODIFY(bitByte(bit)) >> ((bit)&7)) & 1)
// A bit store rewrites its whole byte, so the byte's store hooks run. Example: SETB 0x35 reads
// byte 0x26, ORs in 0x20 and writes it back.
#define WRITE_BIT(bit, value)                                                        \
    do {                                                                             \
        const uint8_t ba = bitByte(bit), bm = static_cast<uint8_t>(1u << ((bit)&7)); \
        const uint8_t bb = READ_FOR_MODIFY(ba);                                      \
        WRITE_DIRECT(ba, static_cast<uint8_t>((value) ? (bb | bm) : (bb & ~bm)));    \
    } while (0)
    // A jump to itself is the program's way of ending.
#define JUMP_TO(target)                            \
    do {                                           \
        const uint32_t jt = (target);              \
        if (jt == start && stopOnEndlessLoop_) {   \
            stopReason_ = StopReason::endlessLoop; \
            attention_ |= kAttentionLeave;         \
        }                                          \
        pc = jt;                                   \
    } while (0)
// The target is evaluated before the push. At this point pc points past the call's operands, so
// that pc is the return address pushed.
#define CALL_TO(target)               \
    do {                              \
        const uint32_t ct = (target); \
        pushPc(pc);                   \
        pc = ct;                      \
    } while (0)

// Count and cycles are charged before the handler runs, from the kCycles entry for the opcode.
#define CPU51_BEGIN_INSTRUCTION() \
    start = pc;                   \
    op = FETCH();                 \
    ++count;                      \
    cycles += kCycles[op]

#if CPU51_THREADED
    // One entry per opcode, holding the address of its handler label; several opcodes share a
    // handler where consecutive OP() labels stand before one body.
    static const void* const kHandlers[256] = {
        &&L_00, &&L_01, &&L_02, &&L_03, &&L_04, &&L_05, &&L_06, &&L_07,  // 0x
        &&L_08, &&L_09, &&L_0A, &&L_0B, &&L_0C, &&L_0D, &&L_0E, &&L_0F,  //
        &&L_10, &&L_11, &&L_12, &&L_13, &&L_14, &&L_15, &&L_16, &&L_17,  // 1x
        &&L_18, &&L_19, &&L_1A, &&L_1B, &&L_1C, &&L_1D, &&L_1E, &&L_1F,  //
        &&L_20, &&L_21, &&L_22, &&L_23, &&L_24, &&L_25, &&L_26, &&L_27,  // 2x
        &&L_28, &&L_29, &&L_2A, &&L_2B, &&L_2C, &&L_2D, &&L_2E, &&L_2F,  //
        &&L_30, &&L_31, &&L_32, &&L_33, &&L_34, &&L_35, &&L_36, &&L_37,  // 3x
        &&L_38, &&L_39, &&L_3A, &&L_3B, &&L_3C, &&L_3D, &&L_3E, &&L_3F,  //
        &&L_40, &&L_41, &&L_42, &&L_43, &&L_44, &&L_45, &&L_46, &&L_47,  // 4x
        &&L_48, &&L_49, &&L_4A, &&L_4B, &&L_4C, &&L_4D, &&L_4E, &&L_4F,  //
        &&L_50, &&L_51, &&L_52, &&L_53, &&L_54, &&L_55, &&L_56, &&L_57,  // 5x
        &&L_58, &&L_59, &&L_5A, &&L_5B, &&L_5C, &&L_5D, &&L_5E, &&L_5F,  //
        &&L_60, &&L_61, &&L_62, &&L_63, &&L_64, &&L_65, &&L_66, &&L_67,  // 6x
        &&L_68, &&L_69, &&L_6A, &&L_6B, &&L_6C, &&L_6D, &&L_6E, &&L_6F,  //
        &&L_70, &&L_71, &&L_72, &&L_73, &&L_74, &&L_75, &&L_76, &&L_77,  // 7x
        &&L_78, &&L_79, &&L_7A, &&L_7B, &&L_7C, &&L_7D, &&L_7E, &&L_7F,  //
        &&L_80, &&L_81, &&L_82, &&L_83, &&L_84, &&L_85, &&L_86, &&L_87,  // 8x
        &&L_88, &&L_89, &&L_8A, &&L_8B, &&L_8C, &&L_8D, &&L_8E, &&L_8F,  //
        &&L_90, &&L_91, &&L_92, &&L_93, &&L_94, &&L_95, &&L_96, &&L_97,  // 9x
        &&L_98, &&L_99, &&L_9A, &&L_9B, &&L_9C, &&L_9D, &&L_9E, &&L_9F,  //
        &&L_A0, &&L_A1, &&L_A2, &&L_A3, &&L_A4, &&L_A5, &&L_A6, &&L_A7,  // Ax
        &&L_A8, &&L_A9, &&L_AA, &&L_AB, &&L_AC, &&L_AD, &&L_AE, &&L_AF,  //
        &&L_B0, &&L_B1, &&L_B2, &&L_B3, &&L_B4, &&L_B5, &&L_B6, &&L_B7,  // Bx
        &&L_B8, &&L_B9, &&L_BA, &&L_BB, &&L_BC, &&L_BD, &&L_BE, &&L_BF,  //
        &&L_C0, &&L_C1, &&L_C2, &&L_C3, &&L_C4, &&L_C5, &&L_C6, &&L_C7,  // Cx
        &&L_C8, &&L_C9, &&L_CA, &&L_CB, &&L_CC, &&L_CD, &&L_CE, &&L_CF,  //
        &&L_D0, &&L_D1, &&L_D2, &&L_D3, &&L_D4, &&L_D5, &&L_D6, &&L_D7,  // Dx
        &&L_D8, &&L_D9, &&L_DA, &&L_DB, &&L_DC, &&L_DD, &&L_DE, &&L_DF,  //
        &&L_E0, &&L_E1, &&L_E2, &&L_E3, &&L_E4, &&L_E5, &&L_E6, &&L_E7,  // Ex
        &&L_E8, &&L_E9, &&L_EA, &&L_EB, &&L_EC, &&L_ED, &&L_EE, &&L_EF,  //
        &&L_F0, &&L_F1, &&L_F2, &&L_F3, &&L_F4, &&L_F5, &&L_F6, &&L_F7,  // Fx
        &&L_F8, &&L_F9, &&L_FA, &&L_FB, &&L_FC, &&L_FD, &&L_FE, &&L_FF,  //
    };
// Each OP() is only a label, so a run of OP()s falls into the single handler that follows it.
#define OP(x) L_##x:
// Jumps straight to the next opcode's handler.
#define CPU51_DISPATCH() goto* kHandlers[op]
// A plain run's handler ends with the next instruction's dispatch of its own.
#define NEXT                                                   \
    do {                                                       \
        if constexpr (kChecked) {                              \
            goto checkedEnd;                                   \
        } else {                                               \
            if (--left == 0 || attention_ != 0) goto plainEnd; \
            CPU51_BEGIN_INSTRUCTION();                         \
            CPU51_DISPATCH();                                  \
        }                                                      \
    } while (0)
#else
// In switch form OP() becomes a case label and NEXT jumps back to nextInstruction.
#define OP(x) case 0x##x:
// Goes back to the switch over op.
#define CPU51_DISPATCH() goto decode
// Switch form of NEXT: the same budget and attention test, then back to the loop head.
#define NEXT                                                   \
    do {                                                       \
        if constexpr (kChecked) {                              \
            goto checkedEnd;                                   \
        } else {                                               \
            if (--left == 0 || attention_ != 0) goto plainEnd; \
            goto nextInstruction;                              \
        }                                                      \
    } while (0)
#endif

    // A zero budget executes nothing and leaves every member unchanged.
    if (budget == 0) return 0;
    // A checked run stops before executing an instruction on a stop address; run() steps over it
    // with dispatchIgnoringStops.
    if constexpr (kChecked) {
        if (atStopAddress()) {
            stopReason_ = StopReason::stopAddress;
            return 0;
        }
    }

// Loop head. Checked runs and the plain exit path return here after their end-of-instruction work.
nextInstruction:
    CPU51_BEGIN_INSTRUCTION();
#if CPU51_THREADED
    CPU51_DISPATCH();
#else
decode:
    switch (op) {
#endif

    // Both opcodes share one handler that only advances past the opcode.
    OP(00) OP(A5) NEXT;  // NOP; 0xA5 (undefined) as a one-byte no-operation

    // ---- jumps and calls
    OP(01) OP(21) OP(41) OP(61) OP(81) OP(A1) OP(C1) OP(E1) {  // AJMP
        // Example in 16-bit mode: AJMP opcode 0xE1 at 0x1234 with operand 0x56; pc becomes 0x1236,
        // giving 0x1000 | (0xE0 << 3) | 0x56 = 0x1756. The top bits come from the address after
        // the instruction.
        uint32_t t = ABS_TARGET(op);
        JUMP_TO(t);
        NEXT;
    }
    // Same target as AJMP; CALL_TO pushes the address after the two bytes.
    OP(11) OP(31) OP(51) OP(71) OP(91) OP(B1) OP(D1) OP(F1) {  // ACALL
        uint32_t t = ABS_TARGET(op);
        CALL_TO(t);
        NEXT;
    }
    // Goes through JUMP_TO, so an LJMP to its own address ends the run when stopOnEndlessLoop_ is
    // set.
    OP(02) {  // LJMP
        uint32_t t = LONG_TARGET() & M;
        JUMP_TO(t);
        NEXT;
    }
    OP(12) {  // LCALL
        uint32_t t = LONG_TARGET() & M;
        CALL_TO(t);
        NEXT;
    }
    // Unlike the conditional branches, which use REL_JUMP, SJMP goes through JUMP_TO, so SJMP with
    // rel 0xFE ends the run under stopOnEndlessLoop_.
    OP(80) {  // SJMP
        uint8_t rel = FETCH();
        JUMP_TO((pc + static_cast<int8_t>(rel)) & M);
        NEXT;
    }
    // The sum wraps at M. Assigned directly, so it never triggers the self-jump stop.
    OP(73)  // JMP @A+DPTR
    pc = (xdataAddressAtDptr() + sfr[kAcc]) & M;
    NEXT;
    // The number of bytes popped depends on wide_, as in popPc.
    OP(22)  // RET
    pc = popPc() & M;
    NEXT;
    // Leaves the highest level in service: level 2 is cleared if set, otherwise everything.
    OP(32)  // RETI
    pc = popPc() & M;
    if (inService_ & 2)
        inService_ &= 1;
    else
        inService_ = 0;
    // With holdOff_ set, the interrupt service at this RETI's end returns at once, leaving the
    // check raised, so one more instruction runs before the next entry.
    holdOff_ = true;
    attention_ |= kAttentionInterrupts;
    NEXT;

    // ---- conditional branches
    OP(10) {  // JBC bit,rel
        uint8_t bit = FETCH();
        uint8_t rel = FETCH();
        if (READ_BIT_FOR_MODIFY(bit)) {
            WRITE_BIT(bit, false);
            REL_JUMP(rel);
        }
        NEXT;
    }
    // READ_BIT goes through read hooks, so a port bit tests the pin.
    OP(20) {  // JB bit,rel
        uint8_t bit = FETCH();
        uint8_t rel = FETCH();
        if (READ_BIT(bit)) REL_JUMP(rel);
        NEXT;
    }
    OP(30) {  // JNB bit,rel
        uint8_t bit = FETCH();
        uint8_t rel = FETCH();
        if (!READ_BIT(bit)) REL_JUMP(rel);
        NEXT;
    }
    OP(40) {  // JC
        uint8_t rel = FETCH();
        if (CARRY()) REL_JUMP(rel);
        NEXT;
    }
    OP(50) {  // JNC
        uint8_t rel = FETCH();
        if (!CARRY()) REL_JUMP(rel);
        NEXT;
    }
    OP(60) {  // JZ
        uint8_t rel = FETCH();
        if (sfr[kAcc] == 0) REL_JUMP(rel);
        NEXT;
    }
    OP(70) {  // JNZ
        uint8_t rel = FETCH();
        if (sfr[kAcc] != 0) REL_JUMP(rel);
        NEXT;
    }
    // CY is set when A is below the data as unsigned values and cleared otherwise, whether or not
    // the branch is taken. Example: A 0x10 and data 0x20 set CY and branch.
    OP(B4) {  // CJNE A,#data,rel
        uint8_t v = FETCH();
        uint8_t rel = FETCH();
        SET_CARRY(sfr[kAcc] < v);
        if (sfr[kAcc] != v) REL_JUMP(rel);
        NEXT;
    }
    // The operand bytes come direct address first, then rel; the direct read uses any read hook.
    OP(B5) {  // CJNE A,direct,rel
        const uint8_t d = FETCH();
        uint8_t v = READ_DIRECT(d);
        uint8_t rel = FETCH();
        SET_CARRY(sfr[kAcc] < v);
        if (sfr[kAcc] != v) REL_JUMP(rel);
        NEXT;
    }
    // The indirect byte is read before the operands are fetched; it comes from RAM, so the order
    // has no effect.
    OP(B6) OP(B7) {  // CJNE @Ri,#data,rel
        uint8_t x = IND(op);
        uint8_t v = FETCH();
        uint8_t rel = FETCH();
        SET_CARRY(x < v);
        if (x != v) REL_JUMP(rel);
        NEXT;
    }
    // Rn is regs[0..7] in the current bank. No memory is written, only CY.
    OP(B8) OP(B9) OP(BA) OP(BB) OP(BC) OP(BD) OP(BE) OP(BF) {  // CJNE Rn,#data,rel
        uint8_t x = regs[op & 7];
        uint8_t v = FETCH();
        uint8_t rel = FETCH();
        SET_CARRY(x < v);
        if (x != v) REL_JUMP(rel);
        NEXT;
    }
    // Read-modify-write: a port decrements its latch. Example: 0x01 becomes 0x00 and falls
    // through; 0x00 wraps to 0xFF and branches.
    OP(D5) {  // DJNZ direct,rel
        uint8_t a = FETCH();
        uint8_t rel = FETCH();
        uint8_t v = static_cast<uint8_t>(READ_FOR_MODIFY(a) - 1);
        WRITE_DIRECT(a, v);
        if (v != 0) REL_JUMP(rel);
        NEXT;
    }
    // The register is decremented in place without touching any flag.
    OP(D8) OP(D9) OP(DA) OP(DB) OP(DC) OP(DD) OP(DE) OP(DF) {  // DJNZ Rn,rel
        uint8_t rel = FETCH();
        if (--regs[op & 7] != 0) REL_JUMP(rel);
        NEXT;
    }

    // ---- rotates and accumulator operations
    OP(03) {  // RR A
        uint8_t a = sfr[kAcc];
        setA(static_cast<uint8_t>((a >> 1) | (a << 7)));
        NEXT;
    }
    // Example: A 0x01 with CY clear gives A 0x00 and CY set.
    OP(13) {  // RRC A
        uint8_t a = sfr[kAcc];
        unsigned c = CARRY();
        SET_CARRY(a & 1);
        setA(static_cast<uint8_t>((a >> 1) | (c << 7)));
        NEXT;
    }
    OP(23) {  // RL A
        uint8_t a = sfr[kAcc];
        setA(static_cast<uint8_t>((a << 1) | (a >> 7)));
        NEXT;
    }
    // The old CY enters bit 0 and bit 7 becomes the new CY.
    OP(33) {  // RLC A
        uint8_t a = sfr[kAcc];
        unsigned c = CARRY();
        SET_CARRY(a & 0x80);
        setA(static_cast<uint8_t>((a << 1) | c));
        NEXT;
    }
    OP(C4) {  // SWAP A
        uint8_t a = sfr[kAcc];
        setA(static_cast<uint8_t>((a << 4) | (a >> 4)));
        NEXT;
    }
    OP(E4)  // CLR A
    setA(0);
    NEXT;
    OP(F4)  // CPL A
    setA(static_cast<uint8_t>(~sfr[kAcc]));
    NEXT;
    OP(D4)  // DA A
    decimalAdjust();
    NEXT;
    // B takes the high byte of the 16-bit product and A the low byte. CY is always cleared.
    // Example: 0x10 * 0x20 = 0x0200 gives B 0x02, A 0x00 and sets OV.
    OP(A4) {  // MUL AB
        unsigned r = unsigned{sfr[kAcc]} * sfr[kB];
        sfr[kB] = static_cast<uint8_t>(r >> 8);
        uint8_t psw = sfr[kPsw] & static_cast<uint8_t>(~(kPswCy | kPswOv));
        if (r > 0xFF) psw |= kPswOv;
        sfr[kPsw] = psw;
        setA(static_cast<uint8_t>(r));
        NEXT;
    }
    // CY is always cleared. Example: 0x64 / 0x07 gives A 0x0E and B 0x02 with OV clear.
    OP(84) {  // DIV AB; by zero: OV set, A and B left as they were
        uint8_t a = sfr[kAcc];
        uint8_t b = sfr[kB];
        uint8_t psw = sfr[kPsw] & static_cast<uint8_t>(~(kPswCy | kPswOv));
        if (b == 0) {
            sfr[kPsw] = psw | kPswOv;
        } else {
            sfr[kPsw] = psw;
            sfr[kB] = static_cast<uint8_t>(a % b);
            setA(static_cast<uint8_t>(a / b));
        }
        NEXT;
    }

    // ---- INC / DEC
    OP(04) setA(static_cast<uint8_t>(sfr[kAcc] + 1));
    NEXT;
    // INC direct reads a port's latch, adds 1 with wrap and writes back without touching flags.
    OP(05) {
        uint8_t a = FETCH();
        WRITE_DIRECT(a, static_cast<uint8_t>(READ_FOR_MODIFY(a) + 1));
        NEXT;
    }
    // @Ri increments internal RAM in place; no flags change and no hook runs.
    OP(06) OP(07)++ IND(op);
    NEXT;
    OP(08) OP(09) OP(0A) OP(0B) OP(0C) OP(0D) OP(0E) OP(0F)++ regs[op & 7];
    NEXT;
    OP(14) setA(static_cast<uint8_t>(sfr[kAcc] - 1));
    NEXT;
    OP(15) {
        uint8_t a = FETCH();
        WRITE_DIRECT(a, static_cast<uint8_t>(READ_FOR_MODIFY(a) - 1));
        NEXT;
    }
    OP(16) OP(17)-- IND(op);
    NEXT;
    OP(18) OP(19) OP(1A) OP(1B) OP(1C) OP(1D) OP(1E) OP(1F)-- regs[op & 7];
    NEXT;
    // Direction follows the selected pointer's ID bit, and TSL may switch pointers afterwards.
    OP(A3) incDptr();  // INC DPTR
    NEXT;

    // ---- ADD, ADDC, SUBB
    OP(24) add(FETCH(), 0);
    NEXT;
    // ADD A,direct: the direct operand is read through any read hook.
    OP(25) {
        const uint8_t d = FETCH();
        add(READ_DIRECT(d), 0);
        NEXT;
    }
    OP(26) OP(27) add(IND(op), 0);
    NEXT;
    OP(28) OP(29) OP(2A) OP(2B) OP(2C) OP(2D) OP(2E) OP(2F) add(regs[op & 7], 0);
    NEXT;
    // ADDC: the current CY joins the sum.
    OP(34) add(FETCH(), CARRY());
    NEXT;
    OP(35) {
        const uint8_t d = FETCH();
        add(READ_DIRECT(d), CARRY());
        NEXT;
    }
    OP(36) OP(37) add(IND(op), CARRY());
    NEXT;
    OP(38) OP(39) OP(3A) OP(3B) OP(3C) OP(3D) OP(3E) OP(3F) add(regs[op & 7], CARRY());
    NEXT;
    // SUBB always subtracts the current CY as a borrow.
    OP(94) subb(FETCH());
    NEXT;
    OP(95) {
        const uint8_t d = FETCH();
        subb(READ_DIRECT(d));
        NEXT;
    }
    OP(96) OP(97) subb(IND(op));
    NEXT;
    OP(98) OP(99) OP(9A) OP(9B) OP(9C) OP(9D) OP(9E) OP(9F) subb(regs[op & 7]);
    NEXT;

    // ---- ORL, ANL, XRL
    OP(42) {
        // ORL direct,A: a read-modify-write, so a port ORs into its latch and the store hooks run.
        uint8_t a = FETCH();
        WRITE_DIRECT(a, READ_FOR_MODIFY(a) | sfr[kAcc]);
        NEXT;
    }
    OP(43) {
        uint8_t a = FETCH();
        uint8_t v = FETCH();
        WRITE_DIRECT(a, READ_FOR_MODIFY(a) | v);
        NEXT;
    }
    // Logical operations on A change only A and, through setA, the parity flag.
    OP(44) setA(sfr[kAcc] | FETCH());
    NEXT;
    OP(45) {
        const uint8_t d = FETCH();
        setA(sfr[kAcc] | READ_DIRECT(d));
        NEXT;
    }
    OP(46) OP(47) setA(sfr[kAcc] | IND(op));
    NEXT;
    OP(48) OP(49) OP(4A) OP(4B) OP(4C) OP(4D) OP(4E) OP(4F) setA(sfr[kAcc] | regs[op & 7]);
    NEXT;
    OP(52) {
        uint8_t a = FETCH();
        WRITE_DIRECT(a, READ_FOR_MODIFY(a) & sfr[kAcc]);
        NEXT;
    }
    OP(53) {
        uint8_t a = FETCH();
        uint8_t v = FETCH();
        WRITE_DIRECT(a, READ_FOR_MODIFY(a) & v);
        NEXT;
    }
    OP(54) setA(sfr[kAcc] & FETCH());
    NEXT;
    OP(55) {
        const uint8_t d = FETCH();
        setA(sfr[kAcc] & READ_DIRECT(d));
        NEXT;
    }
    OP(56) OP(57) setA(sfr[kAcc] & IND(op));
    NEXT;
    OP(58) OP(59) OP(5A) OP(5B) OP(5C) OP(5D) OP(5E) OP(5F) setA(sfr[kAcc] & regs[op & 7]);
    NEXT;
    OP(62) {
        uint8_t a = FETCH();
        WRITE_DIRECT(a, READ_FOR_MODIFY(a) ^ sfr[kAcc]);
        NEXT;
    }
    OP(63) {
        uint8_t a = FETCH();
        uint8_t v = FETCH();
        WRITE_DIRECT(a, READ_FOR_MODIFY(a) ^ v);
        NEXT;
    }
    OP(64) setA(sfr[kAcc] ^ FETCH());
    NEXT;
    OP(65) {
        const uint8_t d = FETCH();
        setA(sfr[kAcc] ^ READ_DIRECT(d));
        NEXT;
    }
    OP(66) OP(67) setA(sfr[kAcc] ^ IND(op));
    NEXT;
    OP(68) OP(69) OP(6A) OP(6B) OP(6C) OP(6D) OP(6E) OP(6F) setA(sfr[kAcc] ^ regs[op & 7]);
    NEXT;

    // ---- carry-bit logic
    OP(72) {  // ORL C,bit
        // The carry logic reads the bit through READ_BIT, so a port bit gives the pin, not the
        // latch.
        const uint8_t d = FETCH();
        SET_CARRY(CARRY() | READ_BIT(d));
        NEXT;
    }
    OP(82) {  // ANL C,bit
        const uint8_t d = FETCH();
        SET_CARRY(CARRY() & READ_BIT(d));
        NEXT;
    }
    OP(A0) {  // ORL C,/bit
        const uint8_t d = FETCH();
        SET_CARRY(CARRY() | !READ_BIT(d));
        NEXT;
    }
    OP(B0) {  // ANL C,/bit
        const uint8_t d = FETCH();
        SET_CARRY(CARRY() & !READ_BIT(d));
        NEXT;
    }
    OP(A2) {  // MOV C,bit
        const uint8_t d = FETCH();
        SET_CARRY(READ_BIT(d));
        NEXT;
    }
    // Rewrites the whole byte that holds the bit, with a port's other bits taken from the latch.
    OP(92) {  // MOV bit,C
        const uint8_t d = FETCH();
        WRITE_BIT(d, CARRY());
        NEXT;
    }
    // The bit is read from the latch for ports, inverted and written back through WRITE_BIT.
    OP(B2) {  // CPL bit
        uint8_t b = FETCH();
        WRITE_BIT(b, !READ_BIT_FOR_MODIFY(b));
        NEXT;
    }
    OP(B3) SET_CARRY(!CARRY());  // CPL C
    NEXT;
    OP(C2) {  // CLR bit
        const uint8_t d = FETCH();
        WRITE_BIT(d, false);
        NEXT;
    }
    OP(C3) SET_CARRY(false);  // CLR C
    NEXT;
    OP(D2) {  // SETB bit
        const uint8_t d = FETCH();
        WRITE_BIT(d, true);
        NEXT;
    }
    OP(D3) SET_CARRY(true);  // SETB C
    NEXT;

    // ---- MOV
    OP(74) setA(FETCH());
    NEXT;
    // The destination address byte comes before the data byte.
    OP(75) {
        uint8_t a = FETCH();
        WRITE_DIRECT(a, FETCH());
        NEXT;
    }
    OP(76) OP(77) IND(op) = FETCH();
    NEXT;
    OP(78) OP(79) OP(7A) OP(7B) OP(7C) OP(7D) OP(7E) OP(7F) regs[op & 7] = FETCH();
    NEXT;
    // The encoding puts the source byte before the destination, the reverse of the assembler's
    // operand order.
    OP(85) {  // MOV direct,direct: source byte first
        uint8_t src = FETCH();
        uint8_t dst = FETCH();
        WRITE_DIRECT(dst, READ_DIRECT(src));
        NEXT;
    }
    OP(86) OP(87) {
        uint8_t a = FETCH();
        WRITE_DIRECT(a, IND(op));
        NEXT;
    }
    OP(88) OP(89) OP(8A) OP(8B) OP(8C) OP(8D) OP(8E) OP(8F) {
        uint8_t a = FETCH();
        WRITE_DIRECT(a, regs[op & 7]);
        NEXT;
    }
    // MOV @Ri,direct and MOV Rn,direct read the source through any read hook, then store to RAM
    // without hooks.
    OP(A6) OP(A7) {
        const uint8_t d = FETCH();
        uint8_t v = READ_DIRECT(d);
        IND(op) = v;
        NEXT;
    }
    OP(A8) OP(A9) OP(AA) OP(AB) OP(AC) OP(AD) OP(AE) OP(AF) {
        const uint8_t d = FETCH();
        uint8_t v = READ_DIRECT(d);
        regs[op & 7] = v;
        NEXT;
    }
    OP(E5) {
        const uint8_t d = FETCH();
        setA(READ_DIRECT(d));
        NEXT;
    }
    OP(E6) OP(E7) setA(IND(op));
    NEXT;
    OP(E8) OP(E9) OP(EA) OP(EB) OP(EC) OP(ED) OP(EE) OP(EF) setA(regs[op & 7]);
    NEXT;
    // WRITE_DIRECT binds its address once, so this FETCH runs exactly once.
    OP(F5) WRITE_DIRECT(FETCH(), sfr[kAcc]);
    NEXT;
    OP(F6) OP(F7) IND(op) = sfr[kAcc];
    NEXT;
    OP(F8) OP(F9) OP(FA) OP(FB) OP(FC) OP(FD) OP(FE) OP(FF) regs[op & 7] = sfr[kAcc];
    NEXT;
    // Data bytes come highest first. Example in 16-bit mode: 0x12 0x34 sets DPH 0x12 and DPL 0x34.
    // The selected pointer is loaded, after which TSL may switch pointers.
    OP(90) {  // MOV DPTR,#data (24-bit data in 24-bit mode)
        unsigned s = dpIndex();
        if constexpr (kWide) sfr[kDpxIndex[s]] = FETCH();
        sfr[kDphIndex[s]] = FETCH();
        sfr[kDplIndex[s]] = FETCH();
        afterDptrUse();
        NEXT;
    }

    // ---- exchanges
    OP(C5) {
        // XCH A,direct reads through any read hook, then the store to the direct address runs its
        // hooks before A changes.
        uint8_t a = FETCH();
        uint8_t v = READ_DIRECT(a);
        WRITE_DIRECT(a, sfr[kAcc]);
        setA(v);
        NEXT;
    }
    OP(C6) OP(C7) {
        uint8_t& m = IND(op);
        uint8_t v = m;
        m = sfr[kAcc];
        setA(v);
        NEXT;
    }
    OP(C8) OP(C9) OP(CA) OP(CB) OP(CC) OP(CD) OP(CE) OP(CF) {
        uint8_t& m = regs[op & 7];
        uint8_t v = m;
        m = sfr[kAcc];
        setA(v);
        NEXT;
    }
    // Only the low nibbles swap. Example: A 0x12 and @Ri 0x34 give @Ri 0x32 and A 0x14.
    OP(D6) OP(D7) {  // XCHD A,@Ri
        uint8_t& m = IND(op);
        uint8_t a = sfr[kAcc];
        uint8_t v = m;
        m = static_cast<uint8_t>((v & 0xF0) | (a & 0x0F));
        setA(static_cast<uint8_t>((a & 0xF0) | (v & 0x0F)));
        NEXT;
    }

    // ---- stack
    OP(C0) {
        // The byte is read through any read hook, then pushed onto internal RAM.
        const uint8_t d = FETCH();
        push(READ_DIRECT(d));
        NEXT;
    }
    // SP is lowered before the store, so POP SP leaves the popped byte in SP.
    OP(D0) {
        uint8_t v = pop();
        WRITE_DIRECT(FETCH(), v);
        NEXT;
    }

    // ---- code and external data
    OP(83) setA(CODE_AT((pc + sfr[kAcc]) & M));  // MOVC A,@A+PC
    NEXT;
    // The code address wraps at M; TSL may switch pointers after the read.
    OP(93)  // MOVC A,@A+DPTR
    setA(CODE_AT((xdataAddressAtDptr() + sfr[kAcc]) & M));
    afterDptrUse();
    NEXT;
    // The xdata address comes from the selected pointer, with DPX included in 24-bit mode.
    OP(E0)  // MOVX A,@DPTR
    setA(xdata(xdataAddressAtDptr()));
    afterDptrUse();
    NEXT;
    // MOVX A,@Ri: P2 gives the page and, in 24-bit mode, MXAX the bank.
    OP(E2) OP(E3) setA(xdata(XDATA_INDIRECT(op)));
    NEXT;
    // The byte is stored through the pointer xdataPtr returns; no SFR hook is involved.
    OP(F0)  // MOVX @DPTR,A
    *xdataPtr(xdataAddressAtDptr()) = sfr[kAcc];
    afterDptrUse();
    NEXT;
    OP(F2) OP(F3) * xdataPtr(XDATA_INDIRECT(op)) = sfr[kAcc];
    NEXT;

#if !CPU51_THREADED
}
#endif

// clang-format off
checkedEnd:
    // A checked run reaches here after every instruction; the budget is counted down here, not in
    // NEXT.
    if constexpr (kChecked) {
        --left;
        // For the taken flag set below: sequential instructions are never taken; a branch counts
        // as taken when pc differs from start + kLength[op]. Example: JZ at 0x0200 left at 0x0202
        // is not taken, and so is one whose rel is 0.
        const Flow flow = kFlowClass[op];
        event_.address = start;
        event_.nextPc = pc;
        event_.opcode = op;
        event_.flow = flow;
        event_.wide = kWide;
        event_.cycles = kCycles[op];
        // Only a branch can fall through; no branch changes length in 24-bit mode.
        event_.taken = flow != Flow::sequential &&
                       (flow != Flow::branch || pc != ((start + kLength[op]) & M));
        // The observer and the interrupt service both see the members, so the locals are written
        // back first.
        SYNC();
        if (observer_ && !observer_->onInstruction(*this, event_)) requestStop();
        // Interrupts are serviced after the instruction's own event; onStepEnd is only called when
        // the check was raised.
        if (attention_ & kAttentionInterrupts) {
            serviceInterrupts<true>();
            if (observer_) observer_->onStepEnd(*this);
        }
        // The observer or an interrupt entry may have moved the pc or changed the bank.
        RELOAD();
        if (left == 0 || (attention_ & kAttentionLeave)) goto done;
        // Tested after the instruction and any interrupt entry, so a vector can also be a stop
        // address.
        if (atStopAddress()) {
            stopReason_ = StopReason::stopAddress;
            goto done;
        }
        goto nextInstruction;
    }

// A plain run gets here when the budget runs out or any attention bit is set; NEXT has already
// counted the instruction.
plainEnd:
    if (attention_ & kAttentionInterrupts) {
        SYNC();
        serviceInterrupts<false>();
        RELOAD();
    }
    // Attention bits other than leave only cost this detour before the loop resumes.
    if (left != 0 && !(attention_ & kAttentionLeave)) goto nextInstruction;

// The instruction count is budget minus what remains.
done:
    SYNC();
    return budget - left;
// clang-format on

#undef OP
#undef NEXT
#undef SYNC
#undef RELOAD
#undef CODE_AT
#undef FETCH
#undef REL_JUMP
#undef IND
#undef CARRY
#undef SET_CARRY
#undef ABS_TARGET
#undef LONG_TARGET
#undef XDATA_INDIRECT
#undef READ_SFR
#undef WRITE_SFR
#undef READ_DIRECT
#undef READ_FOR_MODIFY
#undef WRITE_DIRECT
#undef READ_BIT
#undef READ_BIT_FOR_MODIFY
#undef WRITE_BIT
#undef JUMP_TO
#undef CALL_TO
#undef CPU51_DISPATCH
#undef CPU51_BEGIN_INSTRUCTION
}

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// The leave bit is cleared before and after, so a stop requested in an earlier dispatch cannot end
// this one and none outlives it.
uint64_t Cpu::dispatch(uint64_t budget) {
    attention_ &= static_cast<uint8_t>(~kAttentionLeave);
    // The checked variant is chosen only when an observer or a stop address exists.
    bool checked = observer_ != nullptr || !stopAddresses_.empty();
    uint64_t n;
    if (wide_)
        n = checked ? runLoop<true, true>(budget) : runLoop<true, false>(budget);
    else
        n = checked ? runLoop<false, true>(budget) : runLoop<false, false>(budget);
    attention_ &= static_cast<uint8_t>(~kAttentionLeave);
    return n;
}

// Removing the stop addresses lets the loop run across a stop address; they are swapped back even
// if none were set.
uint64_t Cpu::dispatchIgnoringStops(uint64_t budget) {
    std::vector<uint32_t> stops;
    stops.swap(stopAddresses_);
    uint64_t n = dispatch(budget);
    stopAddresses_.swap(stops);
    return n;
}

// Repeats dispatch while instructions remain and stopReason_ is still limit, then reports that
// reason.
RunResult Cpu::run(uint64_t maxInstructions) {
    RunResult result;
    stopReason_ = StopReason::limit;
    // A zero limit returns before anything executes.
    if (maxInstructions == 0) return result;
    // A run that stopped at a stop address resumes by executing the
    // instruction there; any other run stops before it.
    if (atStopAddress()) {
        // Example: stop address 0x0100 and pc 0x0100: the first run returns at once with
        // stopAddress and records 0x0100; the next run finds the record, executes that one
        // instruction with stops ignored and then runs on.
        bool resuming = resumeValid_ && resumePc_ == pc_;
        resumeValid_ = false;
        if (!resuming) {
            result.reason = StopReason::stopAddress;
            resumeValid_ = true;
            resumePc_ = pc_;
            return result;
        }
        // The instruction on the stop address is executed alone, so the stop at that address does
        // not fire again.
        result.executed = dispatchIgnoringStops(1);
    }
    resumeValid_ = false;
    while (result.executed < maxInstructions && stopReason_ == StopReason::limit)
        result.executed += dispatch(maxInstructions - result.executed);
    result.reason = stopReason_;
    // Remembering where it stopped lets the next run step past this address instead of stopping
    // again.
    if (result.reason == StopReason::stopAddress) {
        resumeValid_ = true;
        resumePc_ = pc_;
    }
    return result;
}

// Executes one instruction even on a stop address and clears the resume record, so a later run
// stops at a stop address it reaches.
RunResult Cpu::step() {
    RunResult result;
    stopReason_ = StopReason::limit;
    resumeValid_ = false;
    result.executed = dispatchIgnoringStops(1);
    result.reason = stopReason_;
    return result;
}

}  // namespace cpu51
