#pragma once
// Watchdog: a free-running count of clock periods sets WDIF after the
// time-out chosen by CKCON WD1:WD0 and, 512 periods later, resets the chip
// through the host when EWT is set. RWT restarts it after the TA unlock
// (0xAA then 0x55). WDCON and TA write handlers, host-timer update, chip
// reset step, dialog.

#include <cstdint>

#include "simulator/core/dialog.h"

namespace tlv51 {

namespace wd {
// WDCON
inline constexpr uint8_t RWT = 0x01, EWT = 0x02, WTRF = 0x04, WDIF = 0x08;
inline constexpr uint8_t kWdconMask = 0x0F;
// CKCON WD1:WD0
inline constexpr uint8_t kSelectMask = 0xC0;
inline constexpr unsigned kSelectShift = 6;
inline constexpr uint8_t kUnlock1 = 0xAA, kUnlock2 = 0x55;  // TA
inline constexpr uint32_t kResetDelay = 512;
// Time-out in clock periods by WD1:WD0, and the dialog's list texts.
inline constexpr uint32_t kTimeouts[4] = {1u << 17, 1u << 20, 1u << 23, 1u << 26};
inline constexpr const char* kTimeoutTexts[4] = {"131072 + 512 clocks", "1048576 + 512 clocks",
                                                 "8388608 + 512 clocks", "67108864 + 512 clocks"};
inline constexpr const char* kResetCommand = "RESET";
}  // namespace wd

struct WatchdogState {
    uint32_t timeoutCounter = 0;  // clock periods since the last restart or time-out
    uint32_t resetCounter = 0;    // clock periods since the last restart or reset
    uint64_t lastClock = 0;
    uint8_t taStage = 0;    // 1 once 0xAA was written to TA
    bool unlocked = false;  // 0xAA, 0x55 seen: the next WDCON write stands
    bool ownWrite = false;  // the next WDCON write comes from the unit or its dialog
    bool busy = false;
    // WDCON as the watchdog's own reset leaves it (WTRF set), kept until the
    // host carries the reset out.
    bool resetAsked = false;
    uint8_t wdconAfterReset = 0;
};
extern WatchdogState watchdogState;

void watchdogWdconWritten();
void watchdogTaWritten();
// Host-timer callback; also run by the WDCON handler and the dialog.
void watchdogUpdate();
// Chip reset step; false when a register write failed.
bool watchdogReset();
// WDCON written by the dialog: the write stands and every watch fires.
void watchdogDialogWrite();
extern DialogSlot watchdogDialog;

}  // namespace tlv51
