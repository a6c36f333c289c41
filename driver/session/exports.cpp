// Driver entry: the host's configuration calls and AG_Init.

#include <cstdio>
#include <cstring>
#include <string>

#include "driver/flash/algorithm.h"
#include "driver/flash/download.h"
#include "driver/session/options.h"
#include "driver/session/registers.h"
#include "driver/session/session.h"
#include "driver/session/state.h"
#include "driver/ui/config_file.h"
#include "driver/ui/messages.h"
#include "platform/ui/system_ui.h"

using namespace telvora;

namespace {

uint32_t initFinish(uint32_t status) {
    exportExit();
    return status;
}

void storeHostValue(uint16_t code, void* ptr) {
    HostLinks& h = host();
    switch (code) {
        case AG_INIT_HOST_VALUE_A:
            h.keptValueA = ptr;
            break;
        case AG_INIT_MAIN_WINDOW:
            h.window = static_cast<AgdiHostWindow>(ptr);
            // The driver's dialogs and boxes belong to the host's window.
            platform::ui::setOwnerWindow(reinterpret_cast<intptr_t>(ptr));
            break;
        case AG_INIT_HOST_VALUE_B:
            h.keptValueB = ptr;
            break;
        case AG_INIT_BREAKPOINTS:
            h.breakpoints = static_cast<AgdiBreakpoint**>(ptr);
            break;
        case AG_INIT_PC_CELL:
            h.pcCell = static_cast<uint32_t*>(ptr);
            break;
        case AG_INIT_USER_MESSAGE:
            h.userMessage = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ptr));
            break;
        case AG_INIT_CALLBACK:
            h.callback = reinterpret_cast<AgdiCallback>(ptr);
            break;
        default:
            break;
    }
}

// The project folder is the drive and folder of the project file.
void takeProjectFolderFrom(const char* projectFile) {
    char folder[TEXT_FIELD_SIZE] = "";
    if (projectFile != nullptr) {
        std::snprintf(folder, sizeof folder, "%s", projectFile);
        char* slash = std::strrchr(folder, '/');
        char* backslash = std::strrchr(folder, '\\');
        char* cut = slash > backslash ? slash : backslash;
        if (cut != nullptr) {
            cut[1] = '\0';
        } else {
            folder[0] = '\0';
        }
    }
    setProjectFolder(folder);
}

// The option buffer has the size of the project record's option text; it is
// read no further and written only as far as the new text needs.
void readSetupOptions(const AgdiSetupRecord& record) {
    std::string options;
    if (record.options != nullptr)
        options.assign(record.options, strnlen(record.options, AG_OPTIONS_SIZE));
    readOptions(record.updaterPath, options.c_str());
}

void writeOptionsBack(AgdiSetupRecord* record) {
    if (record->options != nullptr) writeOptions(record->options, AG_OPTIONS_SIZE);
    takeProjectFolderFrom(record->projectFile);
    (void)writeConfigFile(projectFolder());
}
}  // namespace

extern "C" {

AGDI_EXPORT uint32_t EnumUv351(AgdiProject* record, uint16_t code) {
    if (code != AG_ENUM_READ_PROJECT || record == nullptr) return 0;
    host().project = record;
    // The record's texts are read within their fields, ended or not.
    const std::string options(record->options, strnlen(record->options, sizeof record->options));
    const std::string updater(record->updaterPath,
                              strnlen(record->updaterPath, sizeof record->updaterPath));
    readOptions(updater.c_str(), options.c_str());
    setProjectFolder(record->projectFolder);
    readConfigFile(projectFolder());
    return AG_TARGET_8051;
}

AGDI_EXPORT uint32_t DllUv3Cap(uint16_t code, AgdiSetupRecord* record) {
    switch (code) {
        case AG_CAP_TARGET:
            return AG_TARGET_8051;
        case AG_CAP_PRESENT:
            return 1;
        case AG_CAP_SETUP:
            if (record == nullptr) return 0;
            readSetupOptions(*record);
            if (!runTargetSetupDialog()) return 0;
            writeOptionsBack(record);
            return 1;
        case AG_CAP_FLASH_SETUP: {
            if (record == nullptr) return 0;
            readSetupOptions(*record);
            takeProjectFolderFrom(record->projectFile);
            readConfigFile(projectFolder());
            if (!runFlashSetupDialog()) return 0;
            writeOptionsBack(record);
            if ((settings().downloadFlags & download_bit::kAll) == 0) messageBox(BOX_NOTHING_TO_DO);
            return 1;
        }
        default:
            return 0;
    }
}

AGDI_EXPORT uint32_t AG_Init(uint16_t code, void* ptr) {
    if (code >= AG_INIT_FEATURE_FIRST && code <= AG_INIT_FEATURE_LAST)
        return initFinish((session().featureWord >> (code - AG_INIT_FEATURE_FIRST)) & 1);
    switch (code) {
        case AG_INIT_START:
            return initFinish(startSession() ? 0 : 1);
        case AG_INIT_MENU:
            if (ptr != nullptr) *static_cast<AgdiMenuEntry**>(ptr) = menuTable();
            return initFinish(0);
        case AG_INIT_DIALOG_UPDATE:
            if (ptr != nullptr) *static_cast<AgdiDialogUpdate*>(ptr) = dialogUpdate;
            return initFinish(0);
        case AG_INIT_FLASH_PREPARE:
            return initFinish(prepareFlashDownload());
        case AG_INIT_FLASH_RUN:
            return initFinish(runFlashDownload());
        case AG_INIT_END:
            endSession();
            return initFinish(0);
        case AG_INIT_RESET:
            resetTarget();
            return initFinish(0);
        case AG_INIT_CONTIGUOUS_MODE:
            if (session().flatMode && contiguousMode() && ptr != nullptr)
                *static_cast<uint32_t*>(ptr) = 1;
            return initFinish(0);
        default:
            if (code >= AG_INIT_HOST_VALUE_A && code <= AG_INIT_CALLBACK) storeHostValue(code, ptr);
            return initFinish(0);
    }
}

}  // extern "C"
