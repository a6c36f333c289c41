#include "simulator/units/uart0.h"

#include "simulator/core/chip.h"
#include "simulator/core/host.h"
#include "simulator/core/timing.h"
#include "simulator/units/timer01.h"
#include "simulator/units/timer2.h"

namespace tlv51 {

Uart0State uart0State;

namespace {

constexpr uint32_t kNoInput = 0xFFFF;
constexpr uint8_t kUnhalvedTick = 0x02;  // UART0_OV from timer 2
constexpr uint32_t kMode2Bits = 11;

uint8_t modeOf(uint8_t scon0) {
    return static_cast<uint8_t>((scon0 & scon::MODE) >> 6);
}
uint8_t frameSteps(uint8_t mode) {
    return mode == 1 ? kMode1FrameSteps : kMode23FrameSteps;
}

void transmitStep(uint8_t mode, uint8_t& scon0) {
    Uart0State& st = uart0State;
    if (++st.txSteps < frameSteps(mode)) return;
    st.txSteps = 0;
    scon0 |= scon::TI;
    st.txPending = false;
    writeVtr(Vtr::S0OUT, st.txByte);
}

void receiveStep(uint8_t mode, uint8_t& scon0) {
    Uart0State& st = uart0State;
    if (++st.rxSteps != frameSteps(mode)) return;
    st.rxSteps = 0;
    st.sbufCapture = st.inputCapture = false;
    writeSfr(sfr::SBUF0, st.rxQueue.front() & 0xFF);
    st.sbufCapture = st.inputCapture = true;
    st.rxQueue.pop_front();
    scon0 |= scon::RI;
}

bool receiving(uint8_t scon0) {
    return (scon0 & scon::REN) && !uart0State.rxQueue.empty();
}

// Without SMOD0 and from timer 1 only every second overflow is a tick.
bool halvedTick(bool unhalved, uint8_t& toggle) {
    if (unhalved) return true;
    toggle ^= 1;
    return toggle == 0;
}

}  // namespace

void uart0TransmitStart() {
    Uart0State& st = uart0State;
    if (!st.sbufCapture) return;
    // The step counter runs on: a write during a frame replaces the byte.
    st.txByte = readSfr(sfr::SBUF0);
    st.txPending = true;
}

void uart0QueueInput() {
    Uart0State& st = uart0State;
    if (!st.inputCapture) return;
    st.inputCapture = false;
    st.rxQueue.push_back(readVtr(Vtr::S0IN));
    writeVtr(Vtr::S0IN, kNoInput);
    st.inputCapture = true;
}

void uart0Tick() {
    if (displayOnly()) return;
    Uart0State& st = uart0State;
    const uint8_t scon0 = readSfr(sfr::SCON0);
    const bool smod0 = readSfr(sfr::PCON, scon::SMOD0) != 0;
    const bool unhalved = (readVtr(Vtr::UART0_OV) & kUnhalvedTick) || smod0;
    const bool txTick = halvedTick(unhalved, st.txToggle);
    const bool rxTick = halvedTick(unhalved, st.rxToggle);

    const uint8_t mode = modeOf(scon0);
    if (mode != 1 && mode != 3) return;
    uint8_t work = scon0;
    if (st.txPending && txTick) transmitStep(mode, work);
    if (rxTick && receiving(work)) receiveStep(mode, work);
    if (work != scon0) writeSfr(sfr::SCON0, work);
}

void uart0Mode2() {
    Uart0State& st = uart0State;
    if (displayOnly() || st.busy || resetInProgress()) return;
    st.busy = true;
    const uint8_t scon0 = readSfr(sfr::SCON0);
    const bool smod0 = readSfr(sfr::PCON, scon::SMOD0) != 0;
    const uint64_t now = clockPeriods();
    const Prescaled p = prescale(now, st.lastClock, st.remainder, mode2StepPeriods(smod0));
    st.remainder = p.remainder;

    const uint8_t mode = modeOf(scon0);
    uint8_t work = scon0;
    if (mode == 2) {
        // Jump each counter to the end of its frame when the steps reach it,
        // so the work is per frame, not per step.
        const uint32_t frame = frameSteps(mode);
        if (st.txPending) {
            if (p.increments >= frame - st.txSteps) {
                st.txSteps = static_cast<uint8_t>(frame - 1);
                transmitStep(mode, work);
            } else {
                st.txSteps = static_cast<uint8_t>(st.txSteps + p.increments);
            }
        }
        uint32_t left = p.increments;
        while (receiving(work) && left >= frame - st.rxSteps) {
            left -= frame - st.rxSteps;
            st.rxSteps = static_cast<uint8_t>(frame - 1);
            receiveStep(mode, work);
        }
        if (receiving(work)) st.rxSteps = static_cast<uint8_t>(st.rxSteps + left);
    }
    if (work != scon0) writeSfr(sfr::SCON0, work);
    st.lastClock = now;

    int64_t rearm = AGSI_TIMER_CANCEL;
    if (mode == 2) {
        // A host's factor of 0 or a tiny one must not turn into an
        // undefined conversion; the re-arm stays within 1 .. 2^40 periods.
        const double periods = (kMode2Bits * (smod0 ? 32.0 : 64.0)) / clockFactor();
        constexpr double kLongest = 1099511627776.0;
        rearm = periods >= 1 && periods <= kLongest ? static_cast<int64_t>(periods)
                : periods > kLongest                ? static_cast<int64_t>(kLongest)
                                                    : 1;
    }
    setTimer(UnitTimer::Uart0, rearm);
    st.busy = false;
}

bool uart0Reset() {
    Uart0State& st = uart0State;
    st.sbufCapture = st.inputCapture = false;
    bool ok = writeVtr(Vtr::S0IN, kNoInput);
    st.sbufCapture = st.inputCapture = true;
    ok = writeVtr(Vtr::UART0_OV, 0) && ok;

    st.txByte = 0;
    st.txPending = false;
    st.txSteps = 0;
    st.rxQueue.clear();
    st.rxSteps = 0;
    st.txToggle = st.rxToggle = 0;
    st.lastClock = 0;
    st.remainder = 0;
    st.busy = false;
    setTimer(UnitTimer::Uart0, AGSI_TIMER_CANCEL);
    return ok;
}

BaudRates uart0BaudRates(const uint8_t* sfrs, uint32_t fosc) {
    auto at = [sfrs](uint8_t address) { return sfrs[address - 0x80]; };
    const uint8_t scon0 = at(sfr::SCON0), tmod = at(sfr::TMOD), tcon = at(sfr::TCON);
    const uint8_t t2con = at(sfr::T2CON);
    const uint32_t smodFactor = (at(sfr::PCON) & scon::SMOD0) ? 2 : 1;
    switch (modeOf(scon0)) {
        case 0:
            return {fosc / 12, fosc / 12};
        case 2:
            return {(smodFactor * fosc) >> 6, (smodFactor * fosc) >> 6};
        default:
            break;
    }
    auto rate = [&](bool fromTimer2) -> uint32_t {
        if (fromTimer2) {
            if (!(t2con & t2::TR2) || (t2con & t2::CT2)) return 0;
            uint32_t reload = at(sfr::RLDH) * 256u + at(sfr::RLDL);
            return fosc / (32 * (0x10000 - reload));
        }
        const bool autoReloadTimer = (tmod & 0x70) == 0x20;
        const bool counting = (tmod & t01::MODE) == 3 || (tcon & t01::TR1);
        if (!autoReloadTimer || !counting) return 0;
        const uint32_t prescale = (at(sfr::CKCON) & t01::T1M) ? 128 : 384;
        return (smodFactor * fosc) / (prescale * (256 - at(sfr::TH1)));
    };
    return {rate(t2con & t2::TCLK), rate(t2con & t2::RCLK)};
}

}  // namespace tlv51
