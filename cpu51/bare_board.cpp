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

void BareBoard::tickTimers(unsigned cycles) {
    uint8_t tcon = cpu_.sfr(sfr::TCON);
    const uint8_t tmod = cpu_.sfr(kTmod);
    uint8_t tl0 = cpu_.sfr(kTl0), th0 = cpu_.sfr(kTh0);
    uint8_t tl1 = cpu_.sfr(kTl1), th1 = cpu_.sfr(kTh1);
    const unsigned mode0 = tmod & 3, mode1 = (tmod >> 4) & 3;
    if (!(tcon & (kTr0 | kTr1)) && mode0 != 3) return;  // nothing runs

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
    if (!(tmod & kTmodCounter) && (tcon & kTr0)) {
        // Mode 3 splits timer 0: TL0 is an 8-bit timer of its own.
        bool overflow = mode0 == 3 ? countReload(tl0, 0, cycles) : count(mode0, tl0, th0);
        if (overflow) tcon |= kTf0;
    }
    const bool timer1Clocked = !(tmod & (kTmodCounter << 4)) && mode1 != 3;
    if (mode0 == 3) {
        // ... and TH0 an 8-bit timer run by TR1 that sets TF1, while timer 1
        // runs on without TR1 or TF1 (as a baud generator).
        if ((tcon & kTr1) && countReload(th0, 0, cycles)) tcon |= kTf1;
        if (timer1Clocked) count(mode1, tl1, th1);
    } else if (timer1Clocked && (tcon & kTr1)) {
        if (count(mode1, tl1, th1)) tcon |= kTf1;
    }
    cpu_.setSfr(kTl0, tl0);
    cpu_.setSfr(kTh0, th0);
    cpu_.setSfr(kTl1, tl1);
    cpu_.setSfr(kTh1, th1);
    cpu_.setSfr(sfr::TCON, tcon);
}

}  // namespace cpu51
