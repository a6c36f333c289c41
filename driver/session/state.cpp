#include "driver/session/state.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "driver/session/options.h"
#include "driver/session/session.h"
#include "platform/host/host_handles.h"

namespace telvora {

namespace {
SessionFlags gSession;
Settings gSettings{};
IpCapabilities gCaps;
HostLinks gHost;
}  // namespace

// Until the host hands over a project the settings hold their defaults.
static const bool gSettingsAtLoad = (readOptions("", ""), true);

SessionFlags& session() {
    return gSession;
}
Settings& settings() {
    return gSettings;
}
IpCapabilities& ipCaps() {
    return gCaps;
}
HostLinks& host() {
    return gHost;
}

void resetSessionState() {
    gSession.linkLost = false;
    gSession.cpuRunning = false;
    gSession.stopRequested = false;
    gSession.flashMode = false;
    gSession.skipNextReset = false;
    gSession.codeLoaded = false;
    gSession.downloadPending = false;
    gSession.flatMode = false;
    gSession.featureWord = 0;
    gSession.historyCount = 0;
    gSession.sessionDownload = 0;
    gSession.sessionUpload = 0;
    gSession.active = false;
    std::memset(&gSettings, 0, sizeof gSettings);
    readOptions("", "");
    gCaps = IpCapabilities{};
    gHost = HostLinks{};
}

void outputText(const char* text) {
    if (gHost.window == nullptr || text == nullptr) return;
    char bounded[AG_OUTPUT_MAX];
    std::snprintf(bounded, sizeof bounded, "%s", text);
    platform::host::sendToWindow(gHost.window, gHost.userMessage,
                                 gSession.flashMode ? AG_MSG_FLASH_OUTPUT : AG_MSG_OUTPUT,
                                 reinterpret_cast<intptr_t>(bounded));
}

void outputFormat(const char* format, ...) {
    char text[AG_OUTPUT_MAX];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    outputText(text);
}

void postStopRequest() {
    (void)platform::host::postToWindow(gHost.window, gHost.userMessage, AG_MSG_STOP_REQUEST, 0);
}

void* hostCall(uint32_t code, void* arg) {
    if (gHost.callback == nullptr) return nullptr;
    return gHost.callback(code, arg);
}

void runHostCommand(const char* commandLine) {
    hostCall(AG_CB_COMMAND, const_cast<char*>(commandLine));
}

namespace {
void progress(int32_t action, int32_t percent, const char* label) {
    AgdiProgress record{action, percent, 0, 100, label};
    hostCall(AG_CB_PROGRESS, &record);
}
}  // namespace

void progressStart(const char* label) {
    progress(AG_PROGRESS_START, 0, label);
}
void progressSet(int32_t percent) {
    progress(AG_PROGRESS_SET, percent, nullptr);
}
void progressEnd() {
    progress(AG_PROGRESS_END, 100, nullptr);
}

int messageBox(const MessageBoxText& box) {
    return platform::ui::messageBox(box.text, box.caption, box.buttons, box.icon);
}

bool exportRefused() {
    return gSession.linkLost;
}

void exportExit() {
    if (!gSession.linkLost || !gSession.active) return;
    stopSequence();
    postStopRequest();
}

}  // namespace telvora
