#include "driver/session/session.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "driver/flash/code_banking.h"
#include "driver/link/commands.h"
#include "driver/link/connect.h"
#include "driver/link/link.h"
#include "driver/session/breakpoints.h"
#include "driver/session/memory.h"
#include "driver/session/options.h"
#include "driver/session/registers.h"
#include "driver/session/state.h"
#include "driver/ui/config_file.h"
#include "driver/ui/messages.h"
#include "driver/ui/setup_flash.h"
#include "driver/ui/setup_target.h"
#include "driver/ui/trace.h"
#include "driver/ui/trace_dialog.h"
#include "platform/time/clock.h"

namespace telvora {

namespace {
constexpr uint32_t STOP_PAUSE_MS = 200;
constexpr uint32_t CLEAR_COMPARATORS_LENGTH = 64;
constexpr uint32_t MENU_TRACE_ENTRY = 2;

TargetWords gWords;
char gProjectFolder[TEXT_FIELD_SIZE] = "";

// The file keeps what the dialog confirmed: the project is read again from
// it whenever the host hands it over, and the change must hold.
void traceMenuEntry(AgdiMenuEntry*) {
    if (runTraceSettingsDialog()) (void)writeConfigFile(gProjectFolder);
}
void reconfigureEntry(AgdiMenuEntry*) {
    reconfigure();
}

AgdiMenuEntry gMenu[] = {
    {AG_MENU_ITEM, "Target Settings", reconfigureEntry, {0, 0, 0}},
    {AG_MENU_ITEM, "Refresh Windows", refreshWindows, {0, 0, 0}},
    {AG_MENU_END, "Hardware Trace", traceMenuEntry, {0, 0, 0}},
    {AG_MENU_LAST, nullptr, nullptr, {0, 0, 0}},
};

struct TargetWord {
    const char* name;
    bool TargetWords::*flag;
};
constexpr TargetWord TARGET_WORDS[] = {
    {"no_opcode", &TargetWords::noOpcode},
    {"no_pc", &TargetWords::noPc},
    {"one_pc", &TargetWords::onePc},
};

// One word of the target text selects the first name it is a prefix of.
void applyTargetWord(const char* word, size_t length, TargetWords& words) {
    if (length == 0) return;
    for (const TargetWord& w : TARGET_WORDS) {
        if (length > std::strlen(w.name)) continue;
        bool prefix = true;
        for (size_t k = 0; k < length && prefix; ++k)
            prefix = std::tolower(static_cast<unsigned char>(word[k])) == w.name[k];
        if (prefix) {
            words.*w.flag = true;
            return;
        }
    }
}

void takeOverSessionOptions() {
    session().sessionDownload = settings().downloadAtStart;
    session().sessionUpload = settings().uploadFlags;
}

void askHostToUnassemble() {
    runHostCommand(MSG_RUN_U);
}

// A failed connect or start leaves no link and no maps behind.
void abandonStart() {
    freeMemoryMaps();
    close();
}
}  // namespace

TargetWords parseTargetWords(const char* text) {
    TargetWords words;
    if (text == nullptr) return words;
    const char* p = text;
    while (*p != '\0') {
        while (std::isspace(static_cast<unsigned char>(*p))) ++p;
        const char* start = p;
        while (*p != '\0' && !std::isspace(static_cast<unsigned char>(*p))) ++p;
        if (*start == '-') ++start;
        applyTargetWord(start, static_cast<size_t>(p - start), words);
    }
    return words;
}

TargetWords& targetWords() {
    return gWords;
}

bool deviceIsFlat(const char* deviceName) {
    return deviceName != nullptr && std::strlen(deviceName) >= 8 &&
           std::strncmp(deviceName + 3, "80390", 5) == 0;
}

const char* projectFolder() {
    return gProjectFolder;
}
void setProjectFolder(const char* folder) {
    std::snprintf(gProjectFolder, sizeof gProjectFolder, "%s", folder ? folder : "");
}

bool runTargetSetupDialog() {
    return runTargetSetup();
}
bool runFlashSetupDialog() {
    return runFlashSetup();
}

AgdiMenuEntry* menuTable() {
    return gMenu;
}

// None of the menu entries keeps a dialog open that would need refreshing.
void dialogUpdate() {}

bool startSession() {
    SessionFlags& s = session();
    s.linkLost = false;
    s.flashMode = false;
    createMemoryMaps();
    installTraceHooks();
    installCodeBankingHooks();
    const AgdiProject* project = host().project;
    s.flatMode = project != nullptr &&
                 deviceIsFlat(std::string(project->deviceName,
                                          strnlen(project->deviceName, sizeof project->deviceName))
                                  .c_str());
    takeOverSessionOptions();

    if (!connectProbe(true)) {
        abandonStart();
        return false;
    }
    resetBreakpointState();
    freeCodeImage();
    gWords =
        project != nullptr
            ? parseTargetWords(std::string(project->targetArgs,
                                           strnlen(project->targetArgs, sizeof project->targetArgs))
                                   .c_str())
            : TargetWords{};

    outputText(MSG_TARGET_INITIALIZED);
    const bool supported = identifyIpCore();
    if (!supported) messageBox(BOX_NEEDS_NEWER_PROBE);
    if (!supported || s.linkLost) {
        abandonStart();
        return false;
    }
    s.active = true;
    if (settings().hotAttach != 0) {
        s.skipNextReset = true;
        setPcCopies(translateBankedPc(static_cast<uint32_t>(AG_TAG_CODE_FF) << 24 | readPc()));
        invalidateCachesAfterRun();
    } else {
        resetTarget();
    }
    if (s.linkLost) {
        // Lost while attaching or resetting: the start fails and nothing is
        // left for the host to stop.
        stopSequence();
        return false;
    }
    endFastWriteMode();
    if (settings().interfaceType == INTERFACE_YBUS) selectAutoIncrementMode();
    s.codeLoaded = false;

    announceRegisterView();
    s.featureWord = AG_FEATURE_MEM_WHILE_RUNNING | (ipCaps().traceAvailable ? AG_FEATURE_TRACE : 0);
    gMenu[MENU_TRACE_ENTRY].kind = ipCaps().traceAvailable ? AG_MENU_ITEM : AG_MENU_END;
    askHostToUnassemble();
    s.historyCount = 0;
    return true;
}

void resetTarget() {
    SessionFlags& s = session();
    if (s.linkLost || host().window == nullptr) return;
    if (s.downloadPending && !s.codeLoaded) startTimeCodeTransfer();
    if (s.skipNextReset) {
        s.skipNextReset = false;
    } else {
        (void)resetCpu();
    }
    invalidateCachesAfterRun();
    askHostToUnassemble();
    s.historyCount = 0;
}

void stopSequence() {
    session().active = false;
    freeCodeImage();
    dropDataImages();
    if (usbIo().isOpen() && settings().runAtEnd != 0) {
        resetBreakpointState();
        uint8_t clear[CLEAR_COMPARATORS_LENGTH] = {cmd::kLoadBreakpoints};
        sendAndWait(clear, sizeof clear);
        if (settings().interfaceType == INTERFACE_WBUS) sendAndWait(&cmd::kStep, 1);
        sendAndWait(&cmd::kRun, 1);
    }
    releaseProbe();
    close();
    platform::Clock& clock = platform::defaultClock();
    clock.sleep(STOP_PAUSE_MS);
    freeMemoryMaps();
    clock.sleep(STOP_PAUSE_MS);
    (void)writeConfigFile(gProjectFolder);
}

void endSession() {
    SessionFlags& s = session();
    s.flashMode = false;
    s.linkLost = true;
    dialogUpdate();
    stopSequence();
    if (host().project != nullptr)
        writeOptions(host().project->options, sizeof host().project->options);
    (void)writeConfigFile(gProjectFolder);
}

void reconfigure() {
    // Copied and compared as bytes: the block is one unit, padding included.
    Settings saved;
    std::memcpy(&saved, &settings(), sizeof saved);
    if (!runTargetSetupDialog()) {
        std::memcpy(&settings(), &saved, sizeof saved);
        return;
    }
    if (std::memcmp(&saved, &settings(), sizeof saved) == 0) return;
    if (messageBox(BOX_CONFIG_CHANGED) != platform::ui::kIdOk) {
        std::memcpy(&settings(), &saved, sizeof saved);
        return;
    }
    close();
    if (connectProbe(false)) {
        resetTarget();
        session().sessionDownload = settings().downloadAtStart;
        session().sessionUpload = static_cast<uint8_t>(settings().uploadFlags & 0x03);
        return;
    }
    freeMemoryMaps();
    close();
    stopSequence();
    postStopRequest();
}

}  // namespace telvora
