#include "cpu51/bare_board.h"

#include "cpu51/sources_8052.h"

namespace cpu51 {
namespace {

constexpr uint8_t kTmod = 0x89;
constexpr uint8_t kTl0 = 0x8A, kTl1 = 0x8B, kTh0 = 0x8C, kTh1 = 0x8D;
constexpr uint8_t kTf1 = 0x80, kTr1 = 0x40, kTf0 = 0x20, kTr0 = 0x10;
constexpr uint8_t kSconRen = 0x10, kSconTi = 0x02, kSconRi = 0x01;
constexpr uint8_t kTmodCounter = 0x04;  // counts an input pin: not modelled here

// Advances an 8-bit counter that reloads from `reload`; returns true on overflow.
bool countReload(uint8_t& value, uint8_t reload, unsigned cycles) {
    unsigned v = value + cycles;
    if (v < 0x100) {
        value = static_cast<uint8_t>(v);
        return false;
    }
    unsigned period = 0x100u - reload;
    value = static_cast<uint8_t>(reload + (v - 0x100) % period);
    return true;
}

// Advances a counter of `bits` bits held in high:low; returns true on overflow.
bool countWide(uint8_t& high, uint8_t& low, unsigned bits, unsigned cycles) {
    unsigned lowBits = bits - 8;
    unsigned v = (unsigned{high} << lowBits) | (low & ((1u << lowBits) - 1));
    v += cycles;
    bool overflow = v >= (1u << bits);
    v &= (1u << bits) - 1;
    high = static_cast<uint8_t>(v >> lowBits);
    low = static_cast<uint8_t>(v & ((1u << lowBits) - 1));
    return overflow;
}

}  // namespace

BareBoard::BareBoard(Cpu& cpu, Output output) : cpu_(cpu), output_(std::move(output)) {
    cpu_.setSfrWriteHook(sfr::SBUF, [this](Cpu& c, uint8_t, uint8_t value) {
        output_(value);
        c.setSfr(sfr::SCON, c.sfr(sfr::SCON) | kSconTi);
    });
    cpu_.setSfrReadHook(sfr::SBUF, [this](Cpu&, uint8_t, uint8_t) {
        uint8_t value = received_;
        consumed_ = true;
        deliverIfReady();
        return value;
    });
    cpu_.setSfrWriteHook(sfr::SCON, [this](Cpu&, uint8_t, uint8_t) { deliverIfReady(); });
    for (const InterruptSource& s : k8052Sources) cpu_.addInterruptSource(s);
}

BareBoard::~BareBoard() {
    cpu_.setObserver(nullptr);
    cpu_.setSfrWriteHook(sfr::SBUF, nullptr);
    cpu_.setSfrReadHook(sfr::SBUF, nullptr);
    cpu_.setSfrWriteHook(sfr::SCON, nullptr);
}

void BareBoard::setInput(std::string bytes) {
    input_ = std::move(bytes);
    nextInput_ = 0;
    consumed_ = true;
    deliverIfReady();
}

// The next byte arrives once the receiver is on, the last byte has been read
// and RI is clear, whichever order the program does the last two in.
void BareBoard::deliverIfReady() {
    uint8_t scon = cpu_.sfr(sfr::SCON);
    if (!consumed_ || (scon & kSconRi) || !(scon & kSconRen) || nextInput_ >= input_.size()) return;
    received_ = static_cast<uint8_t>(input_[nextInput_++]);
    consumed_ = false;
    cpu_.setSfr(sfr::SCON, scon | kSconRi);
}

void BareBoard::enableTimers() {
    cpu_.setObserver(this);
}

bool BareBoard::onInstruction(Cpu&, const InstructionEvent& event) {
    tickTimers(event.cycles);
    return true;
}

namespace {

// TCON, TMOD and the count registers of timers 0 and 1.
struct TimerRegisters {
    uint8_t tcon, tmod, tl0, th0, tl1, th1;
};

// Advances both timers by that many machine cycles; sets their flags.
void advanceTimers(TimerRegisters& r, unsigned cycles) {
    const unsigned mode0 = r.tmod & 3, mode1 = (r.tmod >> 4) & 3;
    auto count = [&](unsigned mode, uint8_t& tl, uint8_t& th) {
        switch (mode) {
            case 0:
                return countWide(th, tl, 13, cycles);
            case 1:
                return countWide(th, tl, 16, cycles);
            default:
                return countReload(tl, th, cycles);
        }
    };
    if (!(r.tmod & kTmodCounter) && (r.tcon & kTr0)) {
        // Mode 3 splits timer 0: TL0 is an 8-bit timer of its own.
        bool overflow = mode0 == 3 ? countReload(r.tl0, 0, cycles) : count(mode0, r.tl0, r.th0);
        if (overflow) r.tcon |= kTf0;
    }
    const bool timer1Clocked = !(r.tmod & (kTmodCounter << 4)) && mode1 != 3;
    if (mode0 == 3) {
        // ... and TH0 an 8-bit timer run by TR1 that sets TF1, while timer 1
        // runs on without TR1 or TF1 (as a baud generator).
        if ((r.tcon & kTr1) && countReload(r.th0, 0, cycles)) r.tcon |= kTf1;
        if (timer1Clocked) count(mode1, r.tl1, r.th1);
    } else if (timer1Clocked && (r.tcon & kTr1)) {
        if (count(mode1, r.tl1, r.th1)) r.tcon |= kTf1;
    }
}

}  // namespace

void BareBoard::tickTimers(unsigned cycles) {
    TimerRegisters r{cpu_.sfr(sfr::TCON), cpu_.sfr(kTmod), cpu_.sfr(kTl0),
                     cpu_.sfr(kTh0),      cpu_.sfr(kTl1),  cpu_.sfr(kTh1)};
    if (!(r.tcon & (kTr0 | kTr1)) && (r.tmod & 3) != 3) return;  // nothing runs
    // A flag that first rises in the instruction's last cycle is polled
    // only after the next instruction.
    TimerRegisters beforeLast = r;
    advanceTimers(beforeLast, cycles > 0 ? cycles - 1 : 0);
    advanceTimers(r, cycles);
    const uint8_t late = static_cast<uint8_t>(r.tcon & ~beforeLast.tcon);
    cpu_.setSfr(kTl0, r.tl0);
    cpu_.setSfr(kTh0, r.th0);
    cpu_.setSfr(kTl1, r.tl1);
    cpu_.setSfr(kTh1, r.th1);
    cpu_.setSfr(sfr::TCON, static_cast<uint8_t>(r.tcon & ~late));
    if (late) cpu_.setSfrSampledLate(sfr::TCON, r.tcon);
}

}  // namespace cpu51
