/*
 * Holds constant tables that a dialog builder can read without running any code. Each
 * ControlTemplate row gives a control id, its kind, a {x, y, width, height} rectangle, its text
 * and style flags. Each DialogTemplate gathers a dialog id, caption, width, height and its
 * controls array. The help, drop-down and edit tables refer back to the same IDC_ ids, so an id
 * renamed or renumbered here has to match in all of them. The enum values need be distinct only
 * within one dialog.
 */
#pragma once
// The driver's dialog templates, control ids, help lines and list tables:
// the target setup dialog (5018), the flash download setup dialog (5019)
// and the IO voltage dialog (5009). Positions and sizes in dialog units.

#include <cstddef>
#include <cstdint>

#include "platform/ui/dialog.h"

namespace telvora {

namespace dlg {
using platform::ui::ControlKind;
using platform::ui::ControlTemplate;
using platform::ui::DialogTemplate;
using platform::ui::kNoId;
// These are bit flags: the tables combine them with |, as in DISABLED | GROUP and HIDDEN |
// CENTRED, and 0 means none.
constexpr uint32_t DISABLED = platform::ui::kStyleDisabled;
constexpr uint32_t HIDDEN = platform::ui::kStyleHidden;
constexpr uint32_t DEFAULT = platform::ui::kStyleDefault;
constexpr uint32_t CENTRED = platform::ui::kStyleCentred;
// In the tables GROUP is set only on the first radio button of each pair: Upload into RAM, and
// Sectors Erase.
constexpr uint32_t GROUP = platform::ui::kStyleGroup;
}  // namespace dlg

// The setup dialogs' own OK and Cancel buttons.
enum : int { IDC_SETUP_OK = 5, IDC_SETUP_CANCEL = 6 };

// ---- target setup dialog CSetupTelvora ------------------------------------
enum : int {
    // The values are not in numeric or screen order; the controls array below gives the layout.
    IDC_TARGET_MEMORY_GROUP = 5164,
    IDC_TARGET_CACHE_XDATA = 5137,
    IDC_TARGET_DOWNLOAD = 5138,
    IDC_TARGET_UPLOAD = 5139,
    IDC_TARGET_UPLOAD_RAM = 5140,
    IDC_TARGET_UPLOAD_FLASH = 5141,
    IDC_TARGET_CACHE_CODE = 5142,
    IDC_TARGET_EXCLUDE = 5143,
    IDC_TARGET_HOT_ATTACH = 5144,
    IDC_TARGET_RUN_AT_END = 5145,
    IDC_TARGET_CLOCK_LABEL = 5166,
    IDC_TARGET_CLOCK = 5146,
    IDC_TARGET_CLOCK_UNIT = 5167,
    IDC_TARGET_FIRMWARE = 5147,
    IDC_TARGET_MORE = 5148,
    IDC_TARGET_START_LABEL = 5168,
    IDC_TARGET_END_LABEL = 5169,
    IDC_TARGET_EXCLUDE_START = 5149,
    IDC_TARGET_EXCLUDE_END = 5150,
    IDC_TARGET_HELP_GROUP = 5163,
    IDC_TARGET_HELP = 5134,
    IDC_TARGET_ADVANCE = 5156,
};

// Twenty-four controls, listed roughly top to bottom. The memory group starts at x 8 and is 298
// wide, so it ends at 306, inside the 315-wide dialog. The help group spans y 110 to 142 and the
// buttons start below it at y 146, ending at 160 of 167. The code-cache, exclude, More Settings
// and exclude address controls start disabled, and Firmware update starts hidden.
inline constexpr dlg::ControlTemplate TARGET_SETUP_CONTROLS[] = {
    {IDC_TARGET_MEMORY_GROUP, dlg::ControlKind::GroupBox, {8, 0, 298, 108}, "Memory Option", 0},
    {IDC_TARGET_CACHE_XDATA,
     dlg::ControlKind::CheckBox,
     {25, 11, 150, 10},
     "Cache external data memory",
     0},
    {IDC_TARGET_DOWNLOAD,
     dlg::ControlKind::CheckBox,
     {25, 21, 150, 10},
     "Download code from memory",
     0},
    {IDC_TARGET_UPLOAD, dlg::ControlKind::CheckBox, {25, 31, 150, 10}, "Upload code to memory", 0},
    {IDC_TARGET_UPLOAD_RAM,
     dlg::ControlKind::Radio,
     {39, 43, 120, 10},
     "Upload into RAM chip",
     dlg::GROUP},
    {IDC_TARGET_UPLOAD_FLASH,
     dlg::ControlKind::Radio,
     {39, 54, 120, 10},
     "Upload into FLASH chip",
     0},
    {IDC_TARGET_CACHE_CODE,
     dlg::ControlKind::CheckBox,
     {25, 65, 150, 10},
     "Cache code memory",
     dlg::DISABLED},
    {IDC_TARGET_EXCLUDE,
     dlg::ControlKind::CheckBox,
     {39, 76, 120, 10},
     "Exclude code space:",
     dlg::DISABLED},
    {IDC_TARGET_HOT_ATTACH, dlg::ControlKind::CheckBox, {25, 87, 150, 10}, "Hot Attach", 0},
    {IDC_TARGET_RUN_AT_END, dlg::ControlKind::CheckBox, {25, 96, 150, 10}, "Run CPU at the end", 0},
    {IDC_TARGET_CLOCK_LABEL, dlg::ControlKind::Static, {195, 14, 42, 8}, "Clock freq:", 0},
    {IDC_TARGET_CLOCK, dlg::ControlKind::Edit, {240, 12, 36, 12}, "", 0},
    {IDC_TARGET_CLOCK_UNIT, dlg::ControlKind::Static, {279, 14, 22, 8}, "(MHz)", 0},
    {IDC_TARGET_FIRMWARE,
     dlg::ControlKind::PushButton,
     {221, 28, 70, 14},
     "Firmware update",
     dlg::HIDDEN},
    {IDC_TARGET_MORE,
     dlg::ControlKind::PushButton,
     {221, 44, 70, 14},
     "More Settings..",
     dlg::DISABLED},
    {IDC_TARGET_START_LABEL, dlg::ControlKind::Static, {211, 63, 20, 8}, "Start", dlg::DISABLED},
    {IDC_TARGET_END_LABEL, dlg::ControlKind::Static, {259, 63, 20, 8}, "End", dlg::DISABLED},
    {IDC_TARGET_EXCLUDE_START, dlg::ControlKind::Edit, {197, 73, 46, 12}, "", dlg::DISABLED},
    {IDC_TARGET_EXCLUDE_END, dlg::ControlKind::Edit, {248, 73, 46, 12}, "", dlg::DISABLED},
    {IDC_TARGET_HELP_GROUP, dlg::ControlKind::GroupBox, {10, 110, 298, 32}, "Help", 0},
    {IDC_TARGET_HELP, dlg::ControlKind::Static, {17, 120, 271, 16}, "", 0},
    {IDC_SETUP_OK, dlg::ControlKind::PushButton, {67, 146, 50, 14}, "OK", dlg::DEFAULT},
    {IDC_SETUP_CANCEL, dlg::ControlKind::PushButton, {129, 146, 50, 14}, "Cancel", 0},
    {IDC_TARGET_ADVANCE, dlg::ControlKind::PushButton, {191, 146, 50, 14}, "Advance", 0},
};

// Dialog id 5018 with caption "Dialog", 315 by 167 dialog units, built from the table above.
inline constexpr dlg::DialogTemplate TARGET_SETUP_DIALOG{5018, "Dialog", 315, 167,
                                                         TARGET_SETUP_CONTROLS};

// Pairs a control id with the text shown for it. Controls with no row, such as the buttons and
// labels, have no help text in the table.
struct HelpLine {
    int id;
    const char* text;
};

// Shown in IDC_TARGET_HELP when a control gets the focus or is clicked.
inline constexpr HelpLine TARGET_HELP_LINES[] = {
    {IDC_TARGET_CACHE_XDATA, "This check enables/disables XDATA cache."},
    {IDC_TARGET_DOWNLOAD,
     "This check lets you enable/disable program memory reading during initialization."},
    {IDC_TARGET_UPLOAD,
     "This check lets you enable/disable program memory writing during initialization."},
    {IDC_TARGET_UPLOAD_RAM, "Upload Program Code into RAM chip"},
    {IDC_TARGET_UPLOAD_FLASH, "Upload Program Code into FLASH chip"},
    {IDC_TARGET_CACHE_CODE, "This check enables/disables CODE cache."},
    {IDC_TARGET_EXCLUDE,
     "This check enables/disables excluding defined memory area from cache space. Excluding too "
     "much slow down communication."},
    {IDC_TARGET_HOT_ATTACH, "Skips reset of CPU during START of debug session."},
    {IDC_TARGET_RUN_AT_END, "Sends RUN command to CPU during STOP of debug session."},
    {IDC_TARGET_CLOCK, "You can set CPU clock frequency here."},
    {IDC_TARGET_EXCLUDE_START, "It sets excluded cache space start address. "},
    {IDC_TARGET_EXCLUDE_END, "It sets excluded cache space end address."},
};

// ---- flash download setup dialog CSetupFlashTelvora -----------------------
enum : int {
    // The write, chip and 0x9B/0x9C command and value edits have numbers below the 51xx range of
    // the rest.
    IDC_FLASH_GROUP = 5180,
    IDC_FLASH_FUNCTIONS_GROUP = 5179,
    IDC_FLASH_PROGRAM = 5172,
    IDC_FLASH_CACHE_ON = 5197,
    IDC_FLASH_VERIFY = 5173,
    IDC_FLASH_BLANK_CHECK = 5177,
    IDC_FLASH_ERASE = 5174,
    IDC_FLASH_SECTOR_ERASE = 5175,
    IDC_FLASH_CHIP_ERASE = 5176,
    IDC_FLASH_WRITE_LABEL = 5194,
    IDC_FLASH_WRITE_CMD = 5020,
    IDC_FLASH_CHIP_LABEL = 5195,
    IDC_FLASH_CHIP_CMD = 5072,
    IDC_FLASH_SECTOR_LABEL = 5196,
    IDC_FLASH_SECTOR_CMD = 5185,
    IDC_FLASH_LOAD_9B = 5082,
    IDC_FLASH_LOAD_9B_VALUE = 5021,
    IDC_FLASH_LOAD_9C = 5118,
    IDC_FLASH_LOAD_9C_VALUE = 5073,
    IDC_FLASH_LOAD_9D = 5188,
    IDC_FLASH_LOAD_9D_VALUE = 5186,
    IDC_FLASH_LOAD_BD = 5189,
    IDC_FLASH_LOAD_BD_VALUE = 5187,
    IDC_FLASH_WRITE_UNIT = 5132,
    IDC_FLASH_BLANK_VALUE = 5184,
    IDC_FLASH_SECTOR_SIZE = 5191,
    IDC_FLASH_CHIP_SIZE = 5192,
    IDC_FLASH_COUNT = 5190,
};

// The picture of the dialog; its content is ours to choose.
constexpr int FLASH_PICTURE_RESOURCE = 5005;

// Rows with kNoId are the picture, three group boxes and five labels that no enum names. The
// functions group {13, 11, 282, 56} sits inside the outer Download Function group {7, 7, 293,
// 219}, which ends at y 226. The buttons follow at y 240. Both erase radios start disabled.
inline constexpr dlg::ControlTemplate FLASH_SETUP_CONTROLS[] = {
    {IDC_FLASH_GROUP, dlg::ControlKind::GroupBox, {7, 7, 293, 219}, "Download Function", 0},
    {dlg::kNoId, dlg::ControlKind::Picture, {24, 18, 80, 45}, "", 0},
    {IDC_FLASH_FUNCTIONS_GROUP, dlg::ControlKind::GroupBox, {13, 11, 282, 56}, "", 0},
    {IDC_FLASH_PROGRAM, dlg::ControlKind::CheckBox, {114, 19, 90, 10}, "Program Flash", 0},
    {IDC_FLASH_CACHE_ON, dlg::ControlKind::CheckBox, {124, 29, 80, 10}, "Cache on", 0},
    {IDC_FLASH_VERIFY, dlg::ControlKind::CheckBox, {114, 40, 90, 10}, "Verify Flash", 0},
    {IDC_FLASH_BLANK_CHECK, dlg::ControlKind::CheckBox, {114, 52, 90, 10}, "Blank Check", 0},
    {IDC_FLASH_ERASE, dlg::ControlKind::CheckBox, {215, 19, 70, 10}, "Erase Flash", 0},
    {IDC_FLASH_SECTOR_ERASE,
     dlg::ControlKind::Radio,
     {223, 30, 65, 10},
     "Sectors Erase",
     dlg::DISABLED | dlg::GROUP},
    {IDC_FLASH_CHIP_ERASE, dlg::ControlKind::Radio, {223, 41, 65, 10}, "Chip Erase", dlg::DISABLED},
    {dlg::kNoId, dlg::ControlKind::GroupBox, {13, 67, 138, 87}, "Commands setting", 0},
    {IDC_FLASH_WRITE_LABEL, dlg::ControlKind::Static, {51, 83, 22, 8}, "Write", 0},
    {IDC_FLASH_WRITE_CMD, dlg::ControlKind::Edit, {75, 79, 40, 12}, "", 0},
    {IDC_FLASH_CHIP_LABEL, dlg::ControlKind::Static, {36, 100, 37, 8}, "Chip Erase", 0},
    {IDC_FLASH_CHIP_CMD, dlg::ControlKind::Edit, {75, 97, 40, 12}, "", 0},
    {IDC_FLASH_SECTOR_LABEL, dlg::ControlKind::Static, {28, 117, 45, 8}, "Sector Erase", 0},
    {IDC_FLASH_SECTOR_CMD, dlg::ControlKind::Edit, {75, 115, 40, 12}, "", 0},
    {dlg::kNoId, dlg::ControlKind::GroupBox, {153, 67, 142, 87}, "Load SFR", 0},
    {IDC_FLASH_LOAD_9B, dlg::ControlKind::CheckBox, {187, 82, 32, 10}, "0x9B", 0},
    {IDC_FLASH_LOAD_9B_VALUE, dlg::ControlKind::Edit, {223, 80, 40, 12}, "", 0},
    {IDC_FLASH_LOAD_9C, dlg::ControlKind::CheckBox, {187, 100, 32, 10}, "0x9C", 0},
    {IDC_FLASH_LOAD_9C_VALUE, dlg::ControlKind::Edit, {223, 98, 40, 12}, "", 0},
    {IDC_FLASH_LOAD_9D, dlg::ControlKind::CheckBox, {187, 118, 32, 10}, "0x9D", 0},
    {IDC_FLASH_LOAD_9D_VALUE, dlg::ControlKind::Edit, {223, 116, 40, 12}, "", 0},
    {IDC_FLASH_LOAD_BD, dlg::ControlKind::CheckBox, {187, 136, 32, 10}, "0xBD", 0},
    {IDC_FLASH_LOAD_BD_VALUE, dlg::ControlKind::Edit, {223, 134, 40, 12}, "", 0},
    {dlg::kNoId, dlg::ControlKind::Static, {20, 168, 50, 8}, "Write Unit", 0},
    {IDC_FLASH_WRITE_UNIT, dlg::ControlKind::DropDownList, {74, 166, 60, 60}, "", 0},
    {dlg::kNoId, dlg::ControlKind::Static, {165, 168, 56, 8}, "Blank Value", 0},
    {IDC_FLASH_BLANK_VALUE, dlg::ControlKind::DropDownList, {225, 166, 60, 60}, "", 0},
    {dlg::kNoId, dlg::ControlKind::Static, {10, 190, 62, 8}, "Sector Erase Size", 0},
    {IDC_FLASH_SECTOR_SIZE, dlg::ControlKind::DropDownList, {74, 188, 60, 60}, "", 0},
    {dlg::kNoId, dlg::ControlKind::Static, {165, 189, 56, 8}, "Chip Erase Size", 0},
    {IDC_FLASH_CHIP_SIZE, dlg::ControlKind::DropDownList, {225, 187, 60, 60}, "", 0},
    {dlg::kNoId, dlg::ControlKind::Static, {165, 211, 56, 8}, "Number of flash", 0},
    {IDC_FLASH_COUNT, dlg::ControlKind::Edit, {225, 209, 40, 12}, "", 0},
    {IDC_SETUP_OK, dlg::ControlKind::PushButton, {91, 240, 50, 14}, "OK", dlg::DEFAULT},
    {IDC_SETUP_CANCEL, dlg::ControlKind::PushButton, {149, 240, 50, 14}, "Cancel", 0},
};

// Dialog id 5019, 307 by 270 units; the OK and Cancel row at y 240 with height 14 ends at 254.
inline constexpr dlg::DialogTemplate FLASH_SETUP_DIALOG{5019, "Dialog", 307, 270,
                                                        FLASH_SETUP_CONTROLS};

// The text is what the drop-down list shows and the value is what that entry stands for; an
// entry's position in its table is its position in the list.
struct ComboEntry {
    const char* text;
    int32_t value;
};

// Drop-down lists in list order with the value each entry stands for.
inline constexpr ComboEntry WRITE_UNIT_ENTRIES[] = {
    {"1", 1}, {"2", 2}, {"4", 4}, {"8", 8}, {"16", 16}, {"128", 128},
};
// Two entries: index 0 gives 0x00 and index 1 gives 0xFF.
inline constexpr ComboEntry BLANK_VALUE_ENTRIES[] = {{"0x00", 0x00}, {"0xFF", 0xFF}};
// Values are in bytes, so "1K" gives 1024 and "8K" gives 8192.
inline constexpr ComboEntry SECTOR_ERASE_SIZE_ENTRIES[] = {
    {"128", 128}, {"256", 256}, {"512", 512}, {"1K", 1024},
    {"2K", 2048}, {"4K", 4096}, {"8K", 8192},
};
// Unlike the sector list these values are in K units: "16K" gives 16, not 16384.
inline constexpr ComboEntry CHIP_ERASE_SIZE_ENTRIES[] = {
    {"16K", 16}, {"32K", 32}, {"64K", 64}, {"128K", 128}, {"256K", 256},
};

// The command and load-SFR edits with the byte of the option field each
// shows; the load edits with the enable bit of their check box.
struct CommandEdit {
    // Id of the edit control that shows the byte.
    int edit;
    int byteIndex;  // of -ACMD
};
// Write shows byte 0, Chip Erase byte 1 and Sector Erase byte 2.
inline constexpr CommandEdit FLASH_COMMAND_EDITS[] = {
    {IDC_FLASH_WRITE_CMD, 0},
    {IDC_FLASH_CHIP_CMD, 1},
    {IDC_FLASH_SECTOR_CMD, 2},
};
// One row per Load SFR line: its check box, its value edit and the index shared by the value byte
// and the enable bit.
struct LoadEdit {
    int check;
    // Value edit whose byte is at byteIndex.
    int edit;
    int byteIndex;  // of -ALD, and the bit of -ALE
};
// Indexes follow table order: 0x9B is 0, 0x9C is 1, 0x9D is 2 and 0xBD is 3, so the 0xBD check box
// is bit 3 of -ALE.
inline constexpr LoadEdit FLASH_LOAD_EDITS[] = {
    {IDC_FLASH_LOAD_9B, IDC_FLASH_LOAD_9B_VALUE, 0},
    {IDC_FLASH_LOAD_9C, IDC_FLASH_LOAD_9C_VALUE, 1},
    {IDC_FLASH_LOAD_9D, IDC_FLASH_LOAD_9D_VALUE, 2},
    {IDC_FLASH_LOAD_BD, IDC_FLASH_LOAD_BD_VALUE, 3},
};

// ---- IO voltage dialog CVoltageForm ---------------------------------------
enum : int {
    // The four radio ids are consecutive from 5094 in the order the choices appear.
    IDC_VOLTAGE_33 = 5094,
    IDC_VOLTAGE_25 = 5095,
    IDC_VOLTAGE_18 = 5096,
    IDC_VOLTAGE_15 = 5097,
    // Same number as IDC_FLASH_LOAD_9B; the two controls belong to different dialog templates.
    IDC_VOLTAGE_DONT_ASK = 5082,
    IDC_VOLTAGE_NOTE = 5102,
};

// The four voltage radios carry no GROUP flag. The don't-ask check box {7, 58, 210, 10} and the
// note {15, 59, 196, 18} occupy nearly the same place, and the note starts hidden and centred. The
// only button uses platform::ui::kIdOk, not IDC_SETUP_OK, and there is no Cancel.
inline constexpr dlg::ControlTemplate VOLTAGE_CONTROLS[] = {
    {dlg::kNoId, dlg::ControlKind::GroupBox, {7, 3, 210, 53}, "", 0},
    {IDC_VOLTAGE_33, dlg::ControlKind::Radio, {84, 10, 80, 10}, "3.3 V IO Voltage", 0},
    {IDC_VOLTAGE_25, dlg::ControlKind::Radio, {84, 21, 80, 10}, "2.5 V IO Voltage", 0},
    {IDC_VOLTAGE_18, dlg::ControlKind::Radio, {84, 32, 80, 10}, "1.8 V IO Voltage", 0},
    {IDC_VOLTAGE_15, dlg::ControlKind::Radio, {84, 43, 80, 10}, "1.5 V IO Voltage", 0},
    {IDC_VOLTAGE_DONT_ASK,
     dlg::ControlKind::CheckBox,
     {7, 58, 210, 10},
     "Don't ask again - always use selected value in this project. ",
     0},
    {IDC_VOLTAGE_NOTE,
     dlg::ControlKind::Static,
     {15, 59, 196, 18},
     "If you don't want be asked again, set Voltage options in Debug settings.",
     dlg::HIDDEN | dlg::CENTRED},
    {platform::ui::kIdOk, dlg::ControlKind::PushButton, {90, 79, 50, 14}, "OK", dlg::DEFAULT},
};

// Dialog id 5009, 225 by 98 units; OK at y 79 with height 14 ends at 93.
inline constexpr dlg::DialogTemplate VOLTAGE_DIALOG{5009, "Choose TARN2 IO voltage", 225, 98,
                                                    VOLTAGE_CONTROLS};

}  // namespace telvora
