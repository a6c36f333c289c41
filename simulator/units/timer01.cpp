#include "simulator/units/timer01.h"

#include <cstring>

#include "simulator/core/chip.h"
#include "simulator/core/host.h"
#include "simulator/core/timing.h"
#include "simulator/units/timer0.h"
#include "simulator/units/timer1.h"

namespace tlv51 {

Timer01State timer0State;
Timer01State timer1State;

namespace {

// Everything that tells timer 0 and timer 1 apart.
struct Timer01Layout {
    uint8_t tl, th;
    Vtr pins;
    uint8_t pinMask, gatePinMask;  // counter input and INTx gate input in the VTR
    uint8_t tr, tf;                // TCON
    uint8_t tconWriteBack;         // the flags this timer may change
    uint8_t tmodShift;             // its nibble of TMOD
    uint8_t prescaleBit;           // CKCON: divide by 4 instead of 12
    uint8_t enableBit;             // ETx in IE, PTx in IP
    UnitTimer timer;
    Timer01State& state;
};

const Timer01Layout kTimer0{sfr::TL0, sfr::TH0,          Vtr::PORT_T0, 0x01, 0x02,
                            t01::TR0, t01::TF0,          0xA0,         0,    t01::T0M,
                            0x02,     UnitTimer::Timer0, timer0State};
const Timer01Layout kTimer1{sfr::TL1, sfr::TH1,          Vtr::PORT_T1, 0x10, 0x20,
                            t01::TR1, t01::TF1,          0x80,         4,    t01::T1M,
                            0x08,     UnitTimer::Timer1, timer1State};

constexpr uint32_t k13BitTop = 0x2000;
constexpr uint32_t k16BitTop = 0x10000;
constexpr uint32_t k8BitTop = 0x100;

// The eight SFRs 0x88..0x8F as one block, read in one access.
struct TimerBlock {
    uint8_t bytes[8];
    uint8_t& at(uint8_t address) { return bytes[address - sfr::TCON]; }
};

// Advances TLx/THx by n in mode 0..2; returns the overflows.
uint32_t stepMode(uint8_t mode, uint8_t& tl, uint8_t& th, uint32_t n) {
    switch (mode) {
        case 0: {
            // THx with the low 5 bits of TLx; the top three bits of TLx ride
            // along through carries but are cleared on overflow.
            Counted c = countUp(th * 32u + (tl & 0x1Fu), n, k13BitTop, 0);
            uint8_t top3 = c.overflows ? 0 : (tl & 0xE0);
            tl = static_cast<uint8_t>(top3 | (c.count & 0x1F));
            th = static_cast<uint8_t>(c.count >> 5);
            return c.overflows;
        }
        case 1: {
            Counted c = countUp(th * 256u + tl, n, k16BitTop, 0);
            tl = static_cast<uint8_t>(c.count);
            th = static_cast<uint8_t>(c.count >> 8);
            return c.overflows;
        }
        case 2: {
            Counted c = countUp(tl, n, k8BitTop, th);
            tl = static_cast<uint8_t>(c.count);
            return c.overflows;
        }
        default:
            return 0;
    }
}

// Clock periods to the next overflow, counted as increments so the call
// comes at or before it; -1 while the timer is stopped.
int64_t rearmValue(bool running, uint8_t mode, uint8_t tl, uint8_t th) {
    if (!running) return AGSI_TIMER_CANCEL;
    int64_t left = 0;
    switch (mode) {
        case 0:
            left = k13BitTop - (th * 32 + (tl & 0x1F));
            break;
        case 1:
            left = k16BitTop - (th * 256 + tl);
            break;
        default:
            left = k8BitTop - tl;
            break;
    }
    return left == 0 ? 1 : left;
}

// The block as one word, in memory order.
uint64_t blockWord(const TimerBlock& regs) {
    uint64_t word;
    static_assert(sizeof word == sizeof regs.bytes);
    std::memcpy(&word, regs.bytes, sizeof word);
    return word;
}

// The registers an update's outcome depends on when no increment is due:
// the run bits (timer 0's split half runs on TR1), both modes, this timer's
// count and the prescaler choice; one mask over the block.
uint64_t quietMask(const Timer01Layout& t) {
    TimerBlock mask{};
    mask.at(sfr::TCON) = t01::TR0 | t01::TR1;
    mask.at(sfr::TMOD) = mask.at(t.tl) = mask.at(t.th) = mask.at(sfr::CKCON) = 0xFF;
    return blockWord(mask);
}
const uint64_t kTimer0QuietMask = quietMask(kTimer0);
const uint64_t kTimer1QuietMask = quietMask(kTimer1);

uint64_t quietRegisters(const Timer01Layout& t, const TimerBlock& regs) {
    return blockWord(regs) & (&t == &kTimer0 ? kTimer0QuietMask : kTimer1QuietMask);
}

// The end of an update: what the next one starts from, and when it comes.
void settle(const Timer01Layout& t, uint64_t now, bool running, uint8_t nibble, uint32_t divider,
            TimerBlock& work) {
    Timer01State& st = t.state;
    const uint8_t mode = nibble & t01::MODE;
    st.lastClock = now;
    const int64_t rearm = rearmValue(running, mode, work.at(t.tl), work.at(t.th));
    // A counter counts edges, not time: it takes no shortcut.
    st.quietUntil = running && !(nibble & t01::CT) ? now + divider - st.remainder : 0;
    st.quietRegisters = quietRegisters(t, work);
    st.quietRearm = rearm;
    setTimer(t.timer, rearm);
}

[[gnu::noinline]] void update(const Timer01Layout& t) {
    Timer01State& st = t.state;
    if (displayOnly() || st.busy || resetInProgress()) return;
    st.busy = true;

    TimerBlock regs{};
    readSfrs(sfr::TCON, regs.bytes, sizeof regs.bytes);
    TimerBlock work = regs;
    uint8_t& tcon = work.at(sfr::TCON);
    uint8_t& tl = work.at(t.tl);
    uint8_t& th = work.at(t.th);
    const uint8_t tmod = work.at(sfr::TMOD);
    const uint8_t nibble = (tmod >> t.tmodShift) & 0x0F;
    const uint8_t mode = nibble & t01::MODE;
    const bool isTimer0 = &t == &kTimer0;
    const bool timer0Split = (tmod & t01::MODE) == 3;

    const uint32_t pins = readVtr(t.pins);
    const uint8_t pin = (pins & t.pinMask) ? 1 : 0;
    const bool gateOpen = !(nibble & t01::GATE) || (pins & t.gatePinMask);
    const bool fallingEdge = st.pinLevel == 1 && pin == 0;

    const uint64_t now = clockPeriods();
    const uint32_t divider = (work.at(sfr::CKCON) & t.prescaleBit) ? 4 : 12;
    const Prescaled p = prescale(now, st.lastClock, st.remainder, divider);
    st.remainder = p.remainder;

    const bool running = tcon & t.tr;
    // Most updates of a fast timer see no whole increment: nothing to count.
    if (running && (p.increments != 0 || (nibble & t01::CT))) {
        // The gate is looked at once per update, for the whole run.
        uint32_t steps = 0;
        if (nibble & t01::CT)
            steps = gateOpen && fallingEdge ? 1 : 0;
        else
            steps = gateOpen ? p.increments : 0;

        if (isTimer0 && mode == 3) {
            // Split: TL0 is timer 0 under its gate; TH0 is an 8-bit timer
            // run by TR1 that owns TF1.
            Counted low = countUp(tl, steps, k8BitTop, 0);
            tl = static_cast<uint8_t>(low.count);
            if (low.overflows) tcon |= t01::TF0;
            if (tcon & t01::TR1) {
                Counted high = countUp(th, p.increments, k8BitTop, 0);
                th = static_cast<uint8_t>(high.count);
                if (high.overflows) tcon |= t01::TF1;
            }
        } else {
            uint32_t overflows = stepMode(mode, tl, th, steps);
            if (overflows && !(!isTimer0 && timer0Split)) tcon |= t.tf;
            // Timer 1 clocks the UART even while timer 0 holds TF1.
            if (!isTimer0)
                for (uint32_t i = 0; i < overflows; ++i) writeVtr(Vtr::UART0_OV, 1);
        }
    }
    st.pinLevel = pin;

    if ((tcon ^ regs.at(sfr::TCON)) & t.tconWriteBack) writeSfr(sfr::TCON, tcon, t.tconWriteBack);
    if (tl != regs.at(t.tl)) writeSfr(t.tl, tl);
    if (th != regs.at(t.th)) writeSfr(t.th, th);
    settle(t, now, running, nibble, divider, work);
    st.busy = false;
}

// An 8-bit auto-reload timer that counts only time (the baud clock), with
// nothing but time moved since the last update: its count, flag and UART
// ticks follow from the time alone, and the update's other work (pins,
// gate, modes) is left out. False: a full update is needed.
[[gnu::noinline]] bool countQuietly(const Timer01Layout& t, const TimerBlock& regs, uint64_t now) {
    Timer01State& st = t.state;
    constexpr uint8_t kAutoReloadTimer = 2;  // mode 2, C/T and GATE clear
    if (((regs.bytes[sfr::TMOD - sfr::TCON] >> t.tmodShift) & 0x0F) != kAutoReloadTimer)
        return false;
    const uint32_t divider = (regs.bytes[sfr::CKCON - sfr::TCON] & t.prescaleBit) ? 4 : 12;
    const Prescaled p = prescale(now, st.lastClock, st.remainder, divider);
    const uint8_t oldTl = regs.bytes[t.tl - sfr::TCON];
    const Counted c = countUp(oldTl, p.increments, k8BitTop, regs.bytes[t.th - sfr::TCON]);
    const uint32_t tl = c.count;
    st.busy = true;
    if (c.overflows != 0) {
        // As the full update does: the UART's ticks first, then the flag.
        const bool isTimer0 = &t == &kTimer0;
        const uint8_t tcon = regs.bytes[0];
        if (!isTimer0)
            for (uint32_t i = 0; i < c.overflows; ++i) writeVtr(Vtr::UART0_OV, 1);
        const bool timer0Split = (regs.bytes[sfr::TMOD - sfr::TCON] & t01::MODE) == 3;
        if (!(tcon & t.tf) && !(!isTimer0 && timer0Split))
            writeSfr(sfr::TCON, tcon | t.tf, t.tconWriteBack);
    }
    if (tl != oldTl) writeSfr(t.tl, tl);
    st.busy = false;
    st.remainder = p.remainder;
    st.lastClock = now;
    st.quietUntil = now + divider - p.remainder;
    TimerBlock counted = regs;
    counted.at(t.tl) = static_cast<uint8_t>(tl);
    st.quietRegisters = quietRegisters(t, counted);
    st.quietRearm = static_cast<int64_t>(k8BitTop - tl);
    setTimer(t.timer, st.quietRearm);
    return true;
}

// The host timer's call. Its re-arm value counts increments as clock
// periods, so a fast timer is called several times per increment; until the
// next increment falls due and while no register it depends on changed,
// nothing but the same re-arm can come of an update. Pin changes reach the
// unit through its VTR watch, which always updates. The rest stays out of
// line, as most calls only re-arm.
inline void expired(const Timer01Layout& t) {
    Timer01State& st = t.state;
    if (st.quietUntil != 0 && !st.busy && !resetInProgress() && !displayOnly()) {
        TimerBlock regs{};
        readSfrs(sfr::TCON, regs.bytes, sizeof regs.bytes);
        const uint64_t now = clockPeriods();
        if (now >= st.lastClock && quietRegisters(t, regs) == st.quietRegisters) {
            if (now < st.quietUntil) {
                setTimer(t.timer, st.quietRearm);
                return;
            }
            if (countQuietly(t, regs, now)) return;
        }
    }
    update(t);
}

bool reset(const Timer01Layout& t) {
    Timer01State& st = t.state;
    // Kept as the masked bit, not as 0/1: for timer 1 it then never reads
    // as a high level, so no edge is seen before an update samples the pin.
    st.pinLevel = static_cast<uint8_t>(readVtr(t.pins) & t.pinMask);
    bool ok = true;
    if (!displayOnly()) {
        ok = writeSfr(sfr::TCON, 0, t.tr | t.tf) && ok;
        ok = writeSfr(sfr::TMOD, 0, 0x0Fu << t.tmodShift) && ok;
        ok = writeSfr(t.tl, 0) && ok;
        ok = writeSfr(t.th, 0) && ok;
        ok = writeSfr(sfr::IE, 0, t.enableBit) && ok;
        ok = writeSfr(sfr::IP, 0, t.enableBit) && ok;
    }
    ok = writeVtr(t.pins, 0) && ok;
    st.lastClock = 0;
    st.remainder = 0;
    st.quietUntil = 0;
    st.busy = false;
    setTimer(t.timer, AGSI_TIMER_CANCEL);
    return ok;
}

}  // namespace

void timer0Update() {
    update(kTimer0);
}
void timer1Update() {
    update(kTimer1);
}
void timer0Expired() {
    expired(kTimer0);
}
void timer1Expired() {
    expired(kTimer1);
}
bool timer0Reset() {
    return reset(kTimer0);
}
bool timer1Reset() {
    return reset(kTimer1);
}

}  // namespace tlv51
