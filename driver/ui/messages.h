/*
 * Holds two kinds of constants: plain strings for the output window and MessageBoxText records of
 * text, caption, buttons and icon. noIpConnectionBox is the only code, choosing one record by
 * interface type.
 */
#pragma once
// Every text the driver shows the user: output-window lines and message boxes.

#include "driver/session/state.h"

namespace telvora {

using platform::ui::Buttons;
using platform::ui::Icon;

// Output-window lines end in a newline so that each one stands on its own line.
constexpr char MSG_IP_RECOVERED[] = "Communication with IP CORE was recovered.\n";
constexpr char MSG_IP_LOST[] = "TARN lost communication with IP CORE.\n";
constexpr char MSG_IP_LOST_HINT[] =
    "Press Stop Debug Session button or wait for communication restore.\n";
constexpr char MSG_TARGET_INITIALIZED[] = "Quillo target initialized.\n";
// Has no newline because the version text is written after it on the same line.
constexpr char MSG_IP_VERSION[] = "Ip core version: ";
constexpr char MSG_RUN_U[] = "U $\n";
constexpr char MSG_TRACE_AREA_USED[] =
    "CPU code uses TRACE buffer area. Change size of TRACE buffer.\n";
constexpr char MSG_TRACE_INCORRECT[] = "TRACE buffer contains incorrect data.\n";
constexpr char MSG_TRACE_BANK_UNKNOWN[] =
    "TRACE: the program switched the code bank to a value its code does not give; the "
    "history stops there.\n";

// Shared by several boxes below so that the same kind of failure gets the same title.
constexpr char CAPTION_CONNECTION_ERROR[] = "Connection error";
constexpr char CAPTION_INFORMATION[] = "Information";

// Indexed by interface type: WBUS, JTAG, YBUS.
constexpr MessageBoxText BOX_NO_IP_CONNECTION[] = {
    {"No connection with debug IP.\nPlease check WBUS connection between TARN and debug IP",
     CAPTION_CONNECTION_ERROR, Buttons::Ok, Icon::Error},
    {"No connection with debug IP.\nPlease check JTAG connection between TARN and debug IP",
     CAPTION_CONNECTION_ERROR, Buttons::Ok, Icon::Error},
    {"No connection with debug IP.\nPlease check YBUS connection between TARN and debug IP",
     CAPTION_CONNECTION_ERROR, Buttons::Ok, Icon::Error},
};

// WBUS maps to 0, YBUS to 2, and any other value, JTAG included, to 1. An unexpected interface
// type therefore shows the JTAG text and never indexes past the three entries.
inline const MessageBoxText& noIpConnectionBox(int interfaceType) {
    return BOX_NO_IP_CONNECTION[interfaceType == INTERFACE_WBUS   ? 0
                                : interfaceType == INTERFACE_YBUS ? 2
                                                                  : 1];
}

constexpr MessageBoxText BOX_FIRMWARE_ERROR{
    "There is some error in TARN2 firmware. Please run Quillo Software to update TARN firmware.",
    CAPTION_INFORMATION, Buttons::Ok, Icon::Information};
constexpr MessageBoxText BOX_PROGRAMMER_ONLY{"TARN PROGRAMMER cannot be used as debugger.",
                                             CAPTION_INFORMATION, Buttons::Ok, Icon::Information};
constexpr MessageBoxText BOX_NEEDS_NEWER_PROBE{"Your CPU needs TARN2 v3.12 or higher.\n",
                                               CAPTION_CONNECTION_ERROR, Buttons::Ok,
                                               Icon::Warning};
// The only box here with OK and Cancel, so its caller has a choice to read back.
constexpr MessageBoxText BOX_CONFIG_CHANGED{"Configuration has been changed, take new values ?",
                                            "Target Monitor Notification", Buttons::OkCancel,
                                            Icon::Warning};
constexpr MessageBoxText BOX_NOTHING_TO_DO{
    "Nothing to do. All Download Functions are now disabled.", "Flash Download Warning",
    Buttons::Ok, Icon::Warning};
// Shared by both firmware-updater boxes below.
constexpr char CAPTION_FIRMWARE_UPDATE_ERROR[] = "Firmware update error..";
constexpr MessageBoxText BOX_NO_FIRMWARE_UPDATER{"Firmware update application does not exists.",
                                                 CAPTION_FIRMWARE_UPDATE_ERROR, Buttons::Ok,
                                                 Icon::Error};
// The updater is there but the system would not start it; the reason follows.
constexpr MessageBoxText BOX_FIRMWARE_UPDATER_FAILED{
    "Firmware update application could not be started.", CAPTION_FIRMWARE_UPDATE_ERROR, Buttons::Ok,
    Icon::Error};

}  // namespace telvora
