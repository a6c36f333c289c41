#include "simulator/units/watchdog.h"

#include <algorithm>
#include <cstdint>

#include "simulator/core/chip.h"
#include "simulator/core/host.h"
#include "simulator/core/timing.h"

namespace tlv51 {

WatchdogState watchdogState;

namespace {

// A write of WDCON by the unit itself. Whether the host fires the WDCON
// watch again for it is the host's: either way the flag is down afterwards,
// so a later unlocked program write cannot pass on a leftover.
void ownWdconWrite(uint32_t value, uint32_t mask) {
    watchdogState.ownWrite = true;
    writeSfr(sfr::WDCON, value, mask);
    watchdogState.ownWrite = false;
}

uint32_t timeout(uint8_t ckcon) {
    return wd::kTimeouts[(ckcon & wd::kSelectMask) >> wd::kSelectShift];
}

}  // namespace

void watchdogTaWritten() {
    WatchdogState& st = watchdogState;
    const uint8_t value = readSfr(sfr::TA);
    if (value == wd::kUnlock1) st.taStage = 1;
    if (st.taStage == 1 && value == wd::kUnlock2) {
        st.unlocked = true;
        st.taStage = 0;
    }
}

void watchdogWdconWritten() {
    WatchdogState& st = watchdogState;
    const uint8_t value = readSfr(sfr::WDCON);
    const uint8_t previous = previousSfr(sfr::WDCON);
    if (st.unlocked) {
        st.unlocked = false;
        if (value & wd::RWT) {
            // The restart happens now: time since the last update is not
            // counted after it.
            st.timeoutCounter = st.resetCounter = 0;
            st.lastClock = clockPeriods();
            // RWT reads back clear; the clearing write is the unit's own.
            st.unlocked = true;
            writeSfr(sfr::WDCON, value & ~wd::RWT, wd::RWT);
            st.unlocked = false;
        }
    } else if (st.ownWrite) {
        st.ownWrite = false;
    } else {
        writeSfr(sfr::WDCON, previous, 0xFF);  // not unlocked: undone
    }
    watchdogUpdate();
}

void watchdogUpdate() {
    WatchdogState& st = watchdogState;
    if (displayOnly() || st.busy) return;
    st.busy = true;
    const double factor = clockFactor();
    const uint8_t wdcon0 = readSfr(sfr::WDCON, wd::kWdconMask);
    const uint8_t ckcon = readSfr(sfr::CKCON, wd::kSelectMask);
    const uint64_t now = clockPeriods();
    const uint32_t elapsed = static_cast<uint32_t>(now - st.lastClock);
    st.timeoutCounter += elapsed;
    st.resetCounter += elapsed;
    const uint32_t t = timeout(ckcon);

    uint8_t wdcon = wdcon0;
    if (st.timeoutCounter >= t) {
        st.timeoutCounter = 0;
        wdcon |= wd::WDIF;
    }
    if (st.resetCounter >= t + wd::kResetDelay) {
        st.resetCounter = 0;
        if (wdcon & wd::EWT) {
            wdcon |= wd::WTRF;
            // A host may reset at once or once the instruction is over; the
            // chip comes out of it with WTRF set either way.
            st.resetAsked = true;
            st.wdconAfterReset = wdcon;
            executeCommand(wd::kResetCommand);
        }
    }
    if (wdcon != wdcon0) ownWdconWrite(wdcon, 0xFF);
    st.lastClock = clockPeriods();

    int64_t next = INT64_MAX;
    if (st.timeoutCounter < t) next = t - st.timeoutCounter;
    if (st.resetCounter < t + wd::kResetDelay)
        next = std::min<int64_t>(next, int64_t(t) + wd::kResetDelay - st.resetCounter);
    int64_t periods = factor > 0 ? static_cast<int64_t>(double(next) / factor) : next;
    setTimer(UnitTimer::Watchdog, periods < 1 ? 1 : periods);
    st.busy = false;
}

bool watchdogReset() {
    WatchdogState& st = watchdogState;
    st.timeoutCounter = st.resetCounter = 0;
    st.lastClock = 0;
    bool ok = true;
    if (!displayOnly()) {
        ok = writeSfr(sfr::TA, 0) && ok;
        st.ownWrite = true;
        ok = writeSfr(sfr::WDCON, st.resetAsked ? st.wdconAfterReset : 0) && ok;
        ok = writeSfr(sfr::CKCON, 0, wd::kSelectMask) && ok;
    }
    st.ownWrite = false;
    st.resetAsked = false;
    return ok;
}

void watchdogDialogWrite() {
    watchdogState.ownWrite = true;
    notifyRegister(sfr::WDCON);
    watchdogState.ownWrite = false;
}

}  // namespace tlv51
