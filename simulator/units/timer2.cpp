#include "simulator/units/timer2.h"

#include "simulator/core/chip.h"
#include "simulator/core/host.h"
#include "simulator/core/timing.h"
#include "simulator/units/timer01.h"

namespace tlv51 {

Timer2State timer2State;

namespace {

constexpr uint32_t kTop = 0x10000;
// With no interrupt to deliver the unit only needs to wake rarely; any
// access to its registers brings it up to date.
constexpr int64_t kIdleRearm = 0x1000000;

}  // namespace

void timer2Update() {
    Timer2State& st = timer2State;
    if (displayOnly() || st.busy || resetInProgress()) return;
    st.busy = true;

    const uint8_t con0 = readSfr(sfr::T2CON);
    const uint8_t tl = readSfr(sfr::TL2), th = readSfr(sfr::TH2);
    const uint8_t rldl = readSfr(sfr::RLDL), rldh = readSfr(sfr::RLDH);
    const uint8_t ckcon = readSfr(sfr::CKCON, t2::T2M);
    const uint8_t ie = readSfr(sfr::IE);
    const uint32_t pins = readVtr(Vtr::PORT_T2);
    const uint8_t t2Pin = (pins & t2::T2_PIN) ? 1 : 0;
    const uint8_t t2exPin = (pins & t2::T2EX_PIN) ? 1 : 0;

    uint8_t con = con0;
    // EXF2 follows T2EX whether or not the timer runs.
    const bool exEdge = (con & t2::EXEN2) && st.t2exLevel == 1 && t2exPin == 0;
    if (exEdge) con |= t2::EXF2;

    const bool baudGenerator = con & (t2::TCLK | t2::RCLK);
    const uint32_t divider = baudGenerator ? 2 : (ckcon & t2::T2M) ? 4 : 12;
    const uint64_t now = clockPeriods();
    const Prescaled p = prescale(now, st.lastClock, st.remainder, divider);
    st.remainder = p.remainder;

    uint32_t count = th * 256u + tl;
    uint32_t reload = rldh * 256u + rldl;
    const bool running = con & t2::TR2;
    if (running) {
        const bool capture = con & t2::CPRL;
        uint32_t steps = p.increments;
        if (con & t2::CT2) steps = st.t2Level == 1 && t2Pin == 0 ? 1 : 0;
        Counted c = countUp(count, steps, kTop, capture ? 0 : reload);
        count = c.count;
        if (c.overflows) con |= t2::TF2;
        for (uint32_t i = 0; i < c.overflows; ++i) writeVtr(Vtr::UART0_OV, 2);
        if (exEdge) {
            if (capture)
                reload = count;
            else
                count = reload;
        }
    }
    st.t2Level = t2Pin;
    st.t2exLevel = t2exPin;

    const uint8_t values[4] = {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8),
                               static_cast<uint8_t>(reload), static_cast<uint8_t>(reload >> 8)};
    const uint8_t before[4] = {tl, th, rldl, rldh};
    const uint8_t where[4] = {sfr::TL2, sfr::TH2, sfr::RLDL, sfr::RLDH};
    for (int i = 0; i < 4; ++i)
        if (values[i] != before[i]) writeSfr(where[i], values[i]);
    const uint8_t flags = t2::TF2 | t2::EXF2;
    if ((con ^ con0) & flags) writeSfr(sfr::T2CON, con, flags);
    st.lastClock = now;

    int64_t rearm = AGSI_TIMER_CANCEL;
    if (running) {
        rearm = kTop - count;
        // A baud-rate generator clocks the UART whatever ET2 says, so it
        // keeps waking at its overflows.
        if (!(ie & t2::ET2) && !baudGenerator) rearm += kIdleRearm;
    }
    setTimer(UnitTimer::Timer2, rearm);
    st.busy = false;
}

bool timer2Reset() {
    Timer2State& st = timer2State;
    st.t2Level = static_cast<uint8_t>(readVtr(Vtr::PORT_T2) & t2::T2_PIN);
    bool ok = true;
    if (!displayOnly()) {
        for (uint8_t r : {sfr::T2CON, sfr::TL2, sfr::TH2, sfr::RLDL, sfr::RLDH})
            ok = writeSfr(r, 0) && ok;
        ok = writeSfr(sfr::CKCON, 0, t2::T2M) && ok;
        ok = writeSfr(sfr::IE, 0, t2::ET2) && ok;
        ok = writeSfr(sfr::IP, 0, t2::ET2) && ok;
    }
    st.lastClock = 0;
    st.remainder = 0;
    st.busy = false;
    // PORT_T2 and the remembered T2EX level survive the reset.
    setTimer(UnitTimer::Timer2, AGSI_TIMER_CANCEL);
    return ok;
}

}  // namespace tlv51
