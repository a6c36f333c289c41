#include "simulator/units/extint.h"

#include "simulator/core/chip.h"
#include "simulator/core/host.h"

namespace tlv51 {

ExtIntState extintState;

namespace {

// INT0 or INT1 into the working TCON: level mode follows the pin, edge mode
// sets on a falling edge and leaves clearing to the CPU.
void classicInput(uint8_t& tcon, bool pinHigh, bool wasHigh, uint8_t it, uint8_t ie) {
    const bool edgeMode = tcon & it;
    if (!pinHigh && (!edgeMode || wasHigh)) tcon |= ie;
    if (pinHigh && !edgeMode) tcon &= static_cast<uint8_t>(~ie);
}

// INT3 or INT4 on entry into a routine: the simulator cleared the flag (or
// the mode keeps it); a pin still low asks again. This runs at the next
// watched write, not at the entry itself: no timer re-runs the evaluation
// (it would wake every clock period while the interrupt stays pending).
void routineEntry(bool& latch, uint8_t flag, uint8_t modeBits, bool pinHigh) {
    const int level = isInInterrupt();
    if (level == 0) latch = true;
    if (!latch || level == 0) return;
    if (!(readSfr(sfr::EIE) & flag) || !(readSfr(sfr::EIF) & flag)) return;
    if (modeBits != ext::kKeepFlagOnEntry) {
        writeSfr(sfr::EIF, 0, flag);
        updateWindows();
    }
    latch = false;
    if (!pinHigh) {
        writeSfr(sfr::EIF, flag, flag);
        updateWindows();
    }
}

}  // namespace

void extintRememberHigh() {
    ExtIntState& st = extintState;
    st.int0 = st.int1 = st.int5 = st.int6 = true;
}

void extintEvaluate() {
    ExtIntState& st = extintState;
    if (displayOnly() || resetInProgress() || st.busy) return;
    st.busy = true;
    const uint32_t p = readVtr(Vtr::EXTINT);
    auto high = [p](int n) { return (p & ext::pin(n)) != 0; };

    const uint8_t tcon0 = readSfr(sfr::TCON);
    uint8_t tcon = tcon0;
    classicInput(tcon, high(0), st.int0, ext::IT0, ext::IE0);
    classicInput(tcon, high(1), st.int1, ext::IT1, ext::IE1);
    if (tcon != tcon0) writeSfrMemory(sfr::TCON, tcon);

    const uint8_t eif0 = readSfr(sfr::EIF);
    const uint8_t mode = readSfr(sfr::EXIMODE);
    uint8_t eif = eif0;
    constexpr uint8_t kLevelFlags[] = {ext::INT2, ext::INT3, ext::INT4};
    for (int n = 2; n <= 4; ++n) {
        const uint8_t flag = kLevelFlags[n - 2];
        eif = high(n) ? uint8_t(eif & ~flag) : uint8_t(eif | flag);
    }
    if (!high(5) && st.int5) eif |= ext::INT5;
    if (!high(6) && st.int6) eif |= ext::INT6;
    if (eif != eif0) writeSfr(sfr::EIF, eif, ext::kEifMask);
    if (tcon != tcon0 || eif != eif0) updateWindows();

    routineEntry(st.entry3, ext::INT3, mode & 0x03, high(3));
    routineEntry(st.entry4, ext::INT4, (mode >> 2) & 0x03, high(4));

    st.int0 = high(0);
    st.int1 = high(1);
    st.int5 = high(5);
    st.int6 = high(6);
    st.busy = false;
}

}  // namespace tlv51
