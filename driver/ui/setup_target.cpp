/*
 * Edits the target options in settings() the moment a control changes: clicks set the flags at
 * once, and the clock and exclude-range edits are read when they lose the focus. OK and Cancel
 * both just close the dialog, so changes made before Cancel stay. Clicking or focusing a control
 * puts its help line in the help field. The firmware updater is started through the gStarter
 * pointer, which setProgramStarter can replace.
 */
#include "driver/ui/setup_target.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/session/state.h"
#include "driver/ui/dialog_templates.h"
#include "driver/ui/messages.h"
#include "driver/ui/number_entry.h"
#include "driver/ui/voltage_form.h"
#include "platform/proc/proc.h"

namespace telvora {

namespace ui = platform::ui;

namespace {
// Bits of downloadFlags and uploadFlags that this dialog switches; the upload word holds an on bit
// and the two target bits.
constexpr int32_t CACHE_XDATA_BIT = option_bit::kCacheExternalData;
constexpr uint8_t UPLOAD_ON = upload_bit::kOn;
constexpr uint8_t UPLOAD_RAM = upload_bit::kIntoRam;
constexpr uint8_t UPLOAD_FLASH = upload_bit::kIntoFlash;
// The updater's file name, beside the driver.
constexpr char FIRMWARE_UPDATER_NAME[] = "vendrik";
// Above this the clock is kept at it (MHz).
constexpr float CLOCK_LIMIT_MHZ = 635.0f;

bool startWithProc(const std::string& path, std::string* error) {
    return platform::proc::startProgram(path, {}, nullptr, error);
}
ProgramStarter gStarter = startWithProc;

// At least six hex digits: 0x1234 gives "0x001234", and -1 gives "0xFFFFFFFF", which still fits
// the 16 bytes.
void formatAddress(char (&text)[16], int32_t value) {
    std::snprintf(text, sizeof text, "0x%.6X", static_cast<uint32_t>(value));
}

// A clock text is a positive number and nothing else: a zero or negative
// clock would stretch the link's time-outs without end.
bool readClock(const std::string& text, float* mhz) {
    // strtof skips leading spaces and stops at the first character it cannot use; only trailing
    // spaces may follow. "12.5 " reads as 12.5, while "12.5MHz", "0", "-3" and the out-of-range
    // "1e40" are refused, and NaN fails the value > 0 test.
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const float value = std::strtof(begin, &end);
    if (end == begin || errno == ERANGE || !(value > 0.0f)) return false;
    while (*end == ' ') ++end;
    if (*end != '\0') return false;
    *mhz = value;
    return true;
}

// Three decimals: 24 shows "24.000".
void showClock(ui::Dialog& dialog) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(settings().clockMHz));
    dialog.setText(IDC_TARGET_CLOCK, text);
}
}  // namespace

CSetupTelvora::CSetupTelvora() : Dialog(TARGET_SETUP_DIALOG) {}

void CSetupTelvora::onInit() {
    Settings& s = settings();
    // The interface type is set to YBUS each time the dialog opens.
    s.interfaceType = INTERFACE_YBUS;
    for (int id :
         {IDC_TARGET_CLOCK_LABEL, IDC_TARGET_CLOCK, IDC_TARGET_CLOCK_UNIT, IDC_TARGET_FIRMWARE})
        setVisible(id, true);
    showClock(*this);
    setChecked(IDC_TARGET_CACHE_XDATA, (s.downloadFlags & CACHE_XDATA_BIT) != 0);
    setChecked(IDC_TARGET_DOWNLOAD, s.downloadAtStart != 0);
    setChecked(IDC_TARGET_UPLOAD, (s.uploadFlags & UPLOAD_ON) != 0);
    setChecked(IDC_TARGET_CACHE_CODE, s.cacheCode != 0);
    setChecked(IDC_TARGET_HOT_ATTACH, s.hotAttach != 0);
    setChecked(IDC_TARGET_RUN_AT_END, s.runAtEnd != 0);
    setChecked(IDC_TARGET_EXCLUDE, s.excludeOn != 0);
    // Dependent controls are refreshed once the check boxes they follow have been set.
    showUploadChoice();
    showExcludeRange();
}

// Upload target radios: usable with upload on; RAM when no target is set.
void CSetupTelvora::showUploadChoice() {
    Settings& s = settings();
    // An upload word with neither target gets RAM, e.g. on alone becomes on plus RAM; this writes
    // the settings even when nothing else changes.
    if ((s.uploadFlags & (UPLOAD_RAM | UPLOAD_FLASH)) == 0) s.uploadFlags |= UPLOAD_RAM;
    const bool on = (s.uploadFlags & UPLOAD_ON) != 0;
    setEnabled(IDC_TARGET_UPLOAD_RAM, on);
    setEnabled(IDC_TARGET_UPLOAD_FLASH, on);
    setChecked(IDC_TARGET_UPLOAD_RAM, (s.uploadFlags & UPLOAD_RAM) != 0);
    setChecked(IDC_TARGET_UPLOAD_FLASH, (s.uploadFlags & UPLOAD_FLASH) != 0);
}

// The exclude box needs cache code, and the range edits and labels need both boxes. Addresses are
// written only while the range is enabled, so disabled edits keep their last text.
void CSetupTelvora::showExcludeRange() {
    const Settings& s = settings();
    setEnabled(IDC_TARGET_EXCLUDE, s.cacheCode != 0);
    const bool range = s.cacheCode != 0 && s.excludeOn != 0;
    for (int id : {IDC_TARGET_EXCLUDE_START, IDC_TARGET_EXCLUDE_END, IDC_TARGET_START_LABEL,
                   IDC_TARGET_END_LABEL})
        setEnabled(id, range);
    if (!range) return;
    char text[16];
    formatAddress(text, s.excludeStart);
    setText(IDC_TARGET_EXCLUDE_START, text);
    formatAddress(text, s.excludeEnd);
    setText(IDC_TARGET_EXCLUDE_END, text);
}

// Every help line with this id is written in turn, so the last one wins; with none, the field
// keeps its previous text.
void CSetupTelvora::showHelp(int id) {
    for (const HelpLine& h : TARGET_HELP_LINES)
        if (h.id == id) setText(IDC_TARGET_HELP, h.text);
}

void CSetupTelvora::onFocusGained(int id) {
    showHelp(id);
}

void CSetupTelvora::onClick(int id) {
    Settings& s = settings();
    // Any click shows the clicked control's help first, OK and Cancel included.
    showHelp(id);
    switch (id) {
        case IDC_TARGET_CACHE_XDATA:
            s.downloadFlags = checked(id) ? (s.downloadFlags | CACHE_XDATA_BIT)
                                          : (s.downloadFlags & ~CACHE_XDATA_BIT);
            break;
        case IDC_TARGET_DOWNLOAD:
            s.downloadAtStart = checked(id) ? 1 : 0;
            break;
        case IDC_TARGET_UPLOAD:
            s.uploadFlags = static_cast<uint8_t>(checked(id) ? (s.uploadFlags | UPLOAD_ON)
                                                             : (s.uploadFlags & ~UPLOAD_ON));
            showUploadChoice();
            break;
        case IDC_TARGET_UPLOAD_RAM:
            // Choosing one target clears the other, so exactly one of the two bits stays set.
            s.uploadFlags = static_cast<uint8_t>((s.uploadFlags & ~UPLOAD_FLASH) | UPLOAD_RAM);
            showUploadChoice();
            break;
        case IDC_TARGET_UPLOAD_FLASH:
            s.uploadFlags = static_cast<uint8_t>((s.uploadFlags & ~UPLOAD_RAM) | UPLOAD_FLASH);
            showUploadChoice();
            break;
        case IDC_TARGET_CACHE_CODE:
            s.cacheCode = checked(id) ? 1 : 0;
            showExcludeRange();
            break;
        case IDC_TARGET_EXCLUDE:
            s.excludeOn = checked(id) ? 1 : 0;
            showExcludeRange();
            break;
        case IDC_TARGET_HOT_ATTACH:
            s.hotAttach = checked(id) ? 1 : 0;
            break;
        case IDC_TARGET_RUN_AT_END:
            s.runAtEnd = checked(id) ? 1 : 0;
            break;
        case IDC_TARGET_FIRMWARE:
            launchFirmwareUpdater();
            break;
        case IDC_TARGET_ADVANCE:
            runIoVoltageSettings();
            break;
        // OK and Cancel differ only in the result doModal returns; the settings already hold every
        // change.
        case IDC_SETUP_OK:
            endDialog(ui::kIdOk);
            break;
        case IDC_SETUP_CANCEL:
            endDialog(ui::kIdCancel);
            break;
        default:
            break;
    }
}

void CSetupTelvora::onFocusLost(int id) {
    Settings& s = settings();
    if (id == IDC_TARGET_CLOCK) {
        float mhz = 0.0f;
        // Text that readClock refuses is replaced by the stored clock, and the setting stays.
        if (!readClock(text(id), &mhz)) {
            showClock(*this);
            return;
        }
        // The text stays as typed even when the clock is held at the limit.
        s.clockMHz = mhz > CLOCK_LIMIT_MHZ ? CLOCK_LIMIT_MHZ : mhz;
    } else if (id == IDC_TARGET_EXCLUDE_START || id == IDC_TARGET_EXCLUDE_END) {
        // readValue32 reads the whole text and gives 0 when it is invalid; "0x1000" stores 4096
        // and shows "0x001000".
        int32_t& field = id == IDC_TARGET_EXCLUDE_START ? s.excludeStart : s.excludeEnd;
        field = static_cast<int32_t>(readValue32(text(id)));
        char shown[16];
        formatAddress(shown, field);
        setText(id, shown);
    }
}

bool runTargetSetup() {
    CSetupTelvora dialog;
    return dialog.doModal() == ui::kIdOk;
}

std::string firmwareUpdaterPath() {
    const char* path = settings().updaterPath;
    const char* slash = std::strrchr(path, '/');
    const char* backslash = std::strrchr(path, '\\');
    const char* cut = slash > backslash ? slash : backslash;
    std::string folder =
        cut != nullptr ? std::string(path, static_cast<size_t>(cut - path + 1)) : std::string();
    return folder + FIRMWARE_UPDATER_NAME + platform::proc::kProgramSuffix;
}

void launchFirmwareUpdater() {
    const std::string path = firmwareUpdaterPath();
    // The file is opened only to see that it can be read, and is closed before it is started.
    FILE* probe = std::fopen(path.c_str(), "rb");
    if (probe == nullptr) {
        messageBox(BOX_NO_FIRMWARE_UPDATER);
        return;
    }
    std::fclose(probe);
    std::string error;
    if (!gStarter(path, &error)) {
        // A copy of the failure box gets its text followed by the starter's error on a new line;
        // box.text points into text, which lives until messageBox returns.
        const std::string text = std::string(BOX_FIRMWARE_UPDATER_FAILED.text) + "\n" + error;
        MessageBoxText box = BOX_FIRMWARE_UPDATER_FAILED;
        box.text = text.c_str();
        messageBox(box);
    }
}

void setProgramStarter(ProgramStarter starter) {
    // A null starter puts back startWithProc.
    gStarter = starter != nullptr ? starter : startWithProc;
}

}  // namespace telvora
