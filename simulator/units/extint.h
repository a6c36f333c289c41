#pragma once
// External interrupts INT0..INT6: pin levels in the VTR EXTINT become the
// request flags IE0, IE1 (TCON) and INT2F..INT6F (EIF). INT0 and INT1 are
// level or falling-edge by IT0/IT1, INT2..INT4 follow the level, INT5 and
// INT6 take falling edges. Evaluation runs on writes of EXTINT, EIE, EIF, IE
// and TCON; dialog.

#include <cstdint>

#include "simulator/core/dialog.h"

namespace tlv51 {

namespace ext {
// TCON
inline constexpr uint8_t IT0 = 0x01, IE0 = 0x02, IT1 = 0x04, IE1 = 0x08;
// EIF, EIE and EIP: INT2..INT6 in bits 0..4
inline constexpr uint8_t INT2 = 0x01, INT3 = 0x02, INT4 = 0x04, INT5 = 0x08, INT6 = 0x10;
inline constexpr uint8_t kEifMask = 0x1F;
// IE and IP
inline constexpr uint8_t EX0 = 0x01, EX1 = 0x04;
// EXTINT: bit n is the level of INTn
inline constexpr uint32_t pin(int n) {
    return 1u << n;
}
// SFR 0xCE: INT3 in bits 1..0, INT4 in bits 3..2; the value 2 keeps the
// flag on routine entry.
inline constexpr uint8_t kKeepFlagOnEntry = 2;
}  // namespace ext

struct ExtIntState {
    // Levels seen by the last evaluation (0 low, else high).
    bool int0 = false, int1 = false, int5 = false, int6 = false;
    // Set while no routine runs: INT3/INT4 act once per routine entry.
    bool entry3 = false, entry4 = false;
    bool busy = false;
};
extern ExtIntState extintState;

void extintEvaluate();
// The dialog makes every remembered level high when it opens.
void extintRememberHigh();
extern DialogSlot extintDialog;

}  // namespace tlv51
