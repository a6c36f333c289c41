// The TLV51 instruction-set core: an 8051 with the 80390-style 24-bit
// contiguous addressing mode. Shared by the emulated probe (the chip behind
// the debug IP) and the simulator console.
//
// Choices where the 8051 leaves room:
// - 0xA5 (undefined) runs as a one-byte, one-cycle no-operation.
// - In 24-bit mode AJMP/ACALL take opcode bits 7-5 as address bits 18-16 and
//   two bytes as bits 15-0; bits 23-19 come from the next instruction's PC.
//   Calls, returns and interrupt entries move three PC bytes, upper last.
// - The stack stays in the 256-byte internal RAM (no 10-bit 80390 stack).
// - MOVX @Ri addresses P2:Ri, with MXAX on top in 24-bit mode; MOVX @DPTR
//   uses DPX only in 24-bit mode.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace cpu51 {

// Code and external data are 24-bit spaces of 16 MB each.
constexpr uint32_t kSpaceSize = 0x1000000;
constexpr uint32_t kPageSize = 0x10000;
constexpr uint32_t kPageCount = kSpaceSize / kPageSize;

// SFR addresses the core itself gives meaning to.
namespace sfr {
constexpr uint8_t P0 = 0x80;
constexpr uint8_t SP = 0x81;
constexpr uint8_t DPL = 0x82;
constexpr uint8_t DPH = 0x83;
constexpr uint8_t DPL1 = 0x84;
constexpr uint8_t DPH1 = 0x85;
constexpr uint8_t DPS = 0x86;
constexpr uint8_t PCON = 0x87;
constexpr uint8_t TCON = 0x88;
constexpr uint8_t P1 = 0x90;
constexpr uint8_t DPX = 0x93;
constexpr uint8_t DPX1 = 0x95;
constexpr uint8_t SCON = 0x98;
constexpr uint8_t SBUF = 0x99;
constexpr uint8_t ACON = 0x9D;
constexpr uint8_t P2 = 0xA0;
constexpr uint8_t IE = 0xA8;
constexpr uint8_t P3 = 0xB0;
constexpr uint8_t IP = 0xB8;
constexpr uint8_t PSW = 0xD0;
constexpr uint8_t ACC = 0xE0;
constexpr uint8_t MXAX = 0xEA;
constexpr uint8_t B = 0xF0;
}  // namespace sfr

// Bits of the registers above that the core uses.
constexpr uint8_t kPswCy = 0x80;
constexpr uint8_t kPswAc = 0x40;
constexpr uint8_t kPswOv = 0x04;
constexpr uint8_t kPswP = 0x01;
constexpr uint8_t kPswBank = 0x18;
constexpr uint8_t kIeEa = 0x80;
constexpr uint8_t kAconContiguous = 0x02;  // AM1: 24-bit contiguous mode
constexpr uint8_t kDpsSel = 0x01;          // selects DPL1/DPH1/DPX1
constexpr uint8_t kDpsTsl = 0x20;          // toggle SEL after each DPTR instruction
constexpr uint8_t kDpsId0 = 0x40;          // INC DPTR decrements data pointer 0
constexpr uint8_t kDpsId1 = 0x80;          // INC DPTR decrements data pointer 1

// How an instruction changes the flow. The numbering matches the classes of
// the hardware trace reconstruction (0 to 5); interrupt entry is our own.
enum class Flow : uint8_t {
    sequential = 0,
    jump = 1,                 // AJMP, LJMP, SJMP
    branch = 2,               // conditional branches and JMP @A+DPTR
    call = 3,                 // ACALL, LCALL
    ret = 4,                  // RET
    returnFromInterrupt = 5,  // RETI
    interruptEntry = 6,       // the core's own call into an interrupt vector
};

// Static per-opcode facts, shared by the core, the disassembler and the trace.
uint8_t instructionLength(uint8_t opcode, bool wide);
Flow flowClass(uint8_t opcode);
// Machine cycles of the classic 12-clock 8051.
uint8_t opcodeCycles(uint8_t opcode);

// One executed instruction (or one interrupt entry) as hosts see it.
struct InstructionEvent {
    uint32_t address = 0;  // where the instruction started (interrupt entry: the return address)
    uint32_t nextPc = 0;   // the PC after it (interrupt entry: the vector)
    uint8_t opcode = 0;    // interrupt entry: 0x12, the LCALL the hardware performs
    Flow flow = Flow::sequential;
    bool taken = false;  // a branch went to its target (jumps, calls, returns: always)
    bool wide = false;   // ran in 24-bit contiguous mode
    uint8_t cycles = 0;  // machine cycles
};

// Where an interrupt source keeps one of its bits: an SFR address and a mask.
// An address of 0 means "no such bit".
struct SfrBit {
    uint8_t address = 0;
    uint8_t mask = 0;
};

// One interrupt source, declared by the host from its records.
struct InterruptSource {
    uint32_t vector = 0;
    SfrBit request;           // the flag that asks for the interrupt
    SfrBit enable;            // the source's own enable (none: always on); EA (IE.7) gates all
    SfrBit priority;          // set: high priority level
    SfrBit mode;              // optional: edge/level select; clear (level) suppresses auto-clear
    uint8_t withinLevel = 0;  // polling order inside a level, higher first
    bool autoClear = false;   // the core clears the request flag on entry
};

// Why a run ended.
enum class StopReason : uint8_t {
    limit,        // the instruction budget was used up
    stopAddress,  // the PC reached a stop address (before that instruction ran)
    endlessLoop,  // an SJMP to itself (only when endless-loop stops are on)
    requested,    // requestStop() or an observer asked
};

struct RunResult {
    uint64_t executed = 0;  // instructions (interrupt entries are not counted)
    StopReason reason = StopReason::limit;
};

class Cpu;

// Receives every instruction event while it is installed. The core checks for
// an observer once per run call, so runs without one pay nothing.
class ExecutionObserver {
  public:
    virtual ~ExecutionObserver() = default;
    // Called after each instruction and each interrupt entry; return false to
    // end the run after it.
    virtual bool onInstruction(Cpu& cpu, const InstructionEvent& event) = 0;
    // Called after an instruction whose end looks for an interrupt (see
    // Cpu::interruptCheckDue), once any entry that follows it is made, with
    // the PC where the next instruction will be fetched.
    virtual void onStepEnd(Cpu& /*cpu*/) {}
};

// SFR hooks see the CPU's direct-address and bit-address accesses (not the
// host's peek/poke below). Implicit register use (A, B, PSW flags, SP, DPTR,
// P2/MXAX as MOVX page) bypasses them, and read-modify-write instructions read
// the ports P0-P3 from their latch without the read hook, as the 8051 does.
// A read hook gets the stored value and returns the value the CPU reads.
using SfrReadHook = std::function<uint8_t(Cpu& cpu, uint8_t address, uint8_t value)>;
// A write hook runs after the value is stored; it may change any state.
using SfrWriteHook = std::function<void(Cpu& cpu, uint8_t address, uint8_t value)>;

class Cpu {
  public:
    Cpu();
    ~Cpu();
    Cpu(const Cpu&) = delete;
    Cpu& operator=(const Cpu&) = delete;

    // Power-on state of the registers: PC 0, SP 7, ports 0xFF, other SFRs 0,
    // no interrupt in service. Memories, hooks, sources and stop addresses stay.
    void reset();

    // --- execution
    RunResult run(uint64_t maxInstructions);
    // One instruction (plus an interrupt entry if one is due afterwards);
    // stop addresses are not checked.
    RunResult step();
    // Ends the current run after the instruction in progress (for hooks).
    void requestStop();
    void setStopAddresses(std::vector<uint32_t> addresses);
    // These three take effect at once, also from inside a run.
    void setStopOnEndlessLoop(bool on);
    void setObserver(ExecutionObserver* observer);

    // --- hooks
    void setSfrReadHook(uint8_t address, SfrReadHook hook);
    void setSfrWriteHook(uint8_t address, SfrWriteHook hook);
    void clearSfrHooks();

    // --- interrupts
    // Returns the source's index; sources are polled by level, then withinLevel.
    size_t addInterruptSource(const InterruptSource& source);
    void clearInterruptSources();
    // 0: no interrupt routine running, 1: a low-priority one, 2: a high-priority one.
    int interruptLevel() const;

    // --- registers
    uint32_t pc() const { return pc_; }
    void setPc(uint32_t pc) { pc_ = pc & addressMask(); }
    bool wide() const { return wide_; }
    // The end of the instruction in progress looks for an interrupt: an entry
    // may follow it. Without it the PC after the instruction is final.
    bool interruptCheckDue() const { return (attention_ & kAttentionInterrupts) != 0; }
    uint8_t a() const { return sfr_[sfr::ACC - 0x80]; }
    uint8_t psw() const { return sfr_[sfr::PSW - 0x80]; }
    uint8_t sp() const { return sfr_[sfr::SP - 0x80]; }
    uint8_t r(unsigned n) const { return iram_[bankBase_ + (n & 7)]; }
    // The data pointer DPS selects, 24-bit (DPX included) in every mode.
    uint32_t dptr() const;
    uint64_t instructions() const { return instructions_; }
    uint64_t machineCycles() const { return cycles_; }
    void setCounters(uint64_t instructions, uint64_t cycles) {
        instructions_ = instructions;
        cycles_ = cycles;
    }

    // --- host access without hooks (debugger, loader, peripherals).
    // SFR stores keep the core's view consistent (parity, register bank, mode).
    uint8_t iram(uint8_t address) const { return iram_[address]; }
    void setIram(uint8_t address, uint8_t value) { iram_[address] = value; }
    uint8_t sfr(uint8_t address) const { return sfr_[address & 0x7F]; }
    // count SFR cells from first on (first + count <= 0x100), in one copy.
    void readSfrBlock(uint8_t first, uint8_t* out, size_t count) const {
        // The timed units read eight at a time: that size copies as one word.
        if (count == 8)
            std::memcpy(out, &sfr_[first & 0x7F], 8);
        else
            std::memcpy(out, &sfr_[first & 0x7F], count);
    }
    void setSfr(uint8_t address, uint8_t value) {
        const unsigned i = address & 0x7F;
        sfr_[i] = value;
        if (const uint8_t flags = hooked_[i]) sfrStoreEffects(address, flags);
    }
    // As setSfr, for a peripheral whose flag rises in the last machine cycle
    // of the instruction just run: a request it raises is sampled in that
    // cycle and polled in the next, so it is taken after the next instruction.
    void setSfrSampledLate(uint8_t address, uint8_t value);
    // SFR access as the CPU makes it, hooks included.
    uint8_t readSfr(uint8_t address);
    void writeSfr(uint8_t address, uint8_t value);

    // Unwritten code reads 0xFF (erased flash), unwritten external data 0x00.
    uint8_t code(uint32_t address) const {
        const Page& page = code_[(address >> 16) & 0xFF];
        return page ? page[address & 0xFFFF] : kErasedCode;
    }
    void setCode(uint32_t address, uint8_t value);
    void loadCode(uint32_t address, const uint8_t* data, size_t length);
    void readCode(uint32_t address, uint8_t* out, size_t length) const;
    uint8_t xdata(uint32_t address) const;
    void setXdata(uint32_t address, uint8_t value);
    void readXdata(uint32_t address, uint8_t* out, size_t length) const;
    void loadXdata(uint32_t address, const uint8_t* data, size_t length);
    // Code back to erased, external data and internal RAM to 0 (a core that
    // serves a new chip).
    void clearMemories();
    // Bytes held by allocated 64 KB pages of code and external data.
    size_t allocatedBytes() const;

  private:
    using Page = std::unique_ptr<uint8_t[]>;
    static constexpr uint8_t kErasedCode = 0xFF;
    // Per-SFR flags in hooked_.
    static constexpr uint8_t kReadHooked = 0x01;
    static constexpr uint8_t kWriteHooked = 0x02;
    static constexpr uint8_t kCoreEffect =
        0x04;  // the core reacts to a store (parity, bank, mode, ...)
    static constexpr uint8_t kInterruptEffect = 0x08;  // an interrupt source reads it
    // Bits of attention_: what the run loop must look at after an instruction.
    static constexpr uint8_t kAttentionInterrupts = 0x01;  // an interrupt may be due
    static constexpr uint8_t kAttentionLeave = 0x02;       // re-dispatch (mode change) or stop

    template <bool kWide, bool kChecked>
    uint64_t runLoop(uint64_t budget);
    template <bool kChecked>
    void serviceInterrupts();
    void afterCpuSfrStore(uint8_t address, uint8_t value, uint8_t old, uint8_t flags);
    void markSampledLate(uint8_t address, uint8_t raised);
    void markInterruptSfrs();
    uint64_t dispatch(uint64_t budget);
    uint64_t dispatchIgnoringStops(uint64_t budget);
    bool atStopAddress() const;
    uint32_t addressMask() const { return wide_ ? 0xFFFFFF : 0xFFFF; }

    void setA(uint8_t value);
    void add(uint8_t value, unsigned carry);
    void subb(uint8_t value);
    void decimalAdjust();
    void afterSfrStore(uint8_t address);
    void sfrStoreEffects(uint8_t address, uint8_t flags);
    void push(uint8_t value);
    uint8_t pop();
    void pushPc(uint32_t pc);
    uint32_t popPc();
    uint8_t* xdataPtr(uint32_t address);
    uint8_t* codePtr(uint32_t address);
    uint32_t xdataAddressAtDptr() const;
    void incDptr();
    void afterDptrUse();
    uint8_t dpIndex() const { return sfr_[sfr::DPS - 0x80] & kDpsSel; }
    bool sourceBit(const SfrBit& bit) const {
        return bit.address != 0 && (sfr_[bit.address & 0x7F] & bit.mask) != 0;
    }

    std::array<uint8_t, 256> iram_{};
    std::array<uint8_t, 128> sfr_{};
    std::array<Page, kPageCount> code_;
    std::array<Page, kPageCount> xdata_;
    uint8_t* page0_ = nullptr;  // code page 0, fetched without a check in 16-bit mode
    uint32_t pc_ = 0;
    uint8_t bankBase_ = 0;
    bool wide_ = false;

    // SFR hooks: a flag array keeps the unhooked path to one load.
    std::array<uint8_t, 128> hooked_{};
    std::array<SfrReadHook, 128> readHooks_;
    std::array<SfrWriteHook, 128> writeHooks_;

    struct Source {
        InterruptSource declared;
        size_t order = 0;
    };
    std::vector<Source> sources_;  // sorted by withinLevel (desc), then declaration
    uint8_t inService_ = 0;        // bit 0: low level, bit 1: high level
    bool holdOff_ = false;         // RETI or an IE/IP write: one more instruction first
    // Sources (bit n: sources_[n]) whose request an instruction raised in
    // its last machine cycle: sampled then, so polled only after the next one.
    uint32_t sampledLate_ = 0;
    // A source reads an SFR the core writes implicitly (A, PSW, SP, DPTR...):
    // then every instruction end polls.
    bool pollAlways_ = false;
    uint8_t attention_ = kAttentionInterrupts;

    std::vector<uint32_t> stopAddresses_;
    bool stopOnEndlessLoop_ = false;
    bool resumeValid_ = false;  // the last run stopped at resumePc_; the next one runs it
    uint32_t resumePc_ = 0;
    ExecutionObserver* observer_ = nullptr;
    InstructionEvent event_;
    StopReason stopReason_ = StopReason::limit;

    uint64_t instructions_ = 0;
    uint64_t cycles_ = 0;
};

}  // namespace cpu51
