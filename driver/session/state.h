#pragma once
// Process-wide session state every export consults: the session flags, the
// settings block of the option string, the debug IP's capabilities, what the
// host handed over, and the ways back to the host (output window, message
// boxes, callback, stop request).

#include <atomic>
#include <cstdint>

#include "interfaces/agdi.h"
#include "platform/ui/message_box.h"

namespace telvora {

enum : int32_t { INTERFACE_WBUS = 0, INTERFACE_JTAG = 1, INTERFACE_YBUS = 2 };

struct SessionFlags {
    // Crossed by the stop request that arrives on a second host thread.
    std::atomic<bool> linkLost{false};
    std::atomic<bool> cpuRunning{false};
    std::atomic<bool> stopRequested{false};
    bool flashMode = false;
    bool skipNextReset = false;
    bool codeLoaded = false;
    bool downloadPending = false;
    bool flatMode = false;
    uint32_t featureWord = 0;
    uint32_t historyCount = 0;
    // Options -L and -U as taken over at start for this session.
    int32_t sessionDownload = 0;
    uint8_t sessionUpload = 0;
    // A started session that has not yet run its stop sequence.
    bool active = false;
};
SessionFlags& session();

constexpr uint32_t TEXT_FIELD_SIZE = 260;
constexpr uint32_t MAX_BANK_BYTES = 256;

// All option fields in one block; compared and restored byte for byte, so it
// is always copied whole (value-initialised, no partial assignment).
struct Settings {
    int32_t downloadFlags;     // -O
    float clockMHz;            // -R, -F
    int32_t keptW;             // -W
    int32_t downloadAtStart;   // -L
    int32_t cacheCode;         // -C
    int32_t excludeOn;         // -EE
    int32_t excludeStart;      // -ES
    int32_t excludeEnd;        // -ED
    int32_t flashSpacesOn;     // -FLE
    int32_t flashSpace[3][2];  // -FL1A -FL1S, -FL2A -FL2S, -FL3A -FL3S
    int32_t voltageDontAsk;    // -VD
    int32_t voltageLevel;      // -VV as level s: 1 3.3 V, 2 2.5 V, 3 1.8 V, 4 1.5 V
    int32_t hotAttach;         // -H
    int32_t busWidth;          // -N
    int32_t executableOnly;    // -S
    int32_t runAtEnd;          // -A
    int32_t codeLimit;         // -G
    int32_t keptQ;             // -Q
    int32_t flashSes;          // -ASES
    int32_t flashCes;          // -ACES
    int32_t flashCh;           // -ACH
    int32_t interfaceType;     // -T
    int32_t bankEnable;        // -BE
    int32_t bankK;             // -BK
    int32_t bankR;             // -BR
    int32_t bankS;             // -BS
    int32_t keptFaj;           // -FAJ
    uint8_t uploadFlags;       // -U
    uint8_t traceEnable;       // -J bits 8 to 15
    uint8_t traceSize;         // -J bits 0 to 7
    uint8_t flashCmd[3];       // -ACMD, low byte first
    uint8_t loadSfr[4];        // -ALD, low byte first
    uint8_t loadEnable;        // -ALE
    uint8_t writeUnit;         // -AWU
    uint8_t blankValue;        // -ABV
    uint8_t flashCount;        // -AFN
    uint8_t chain[4];          // -IR, -IO, -DR, -DO
    uint8_t bankByteCount;     // -BX
    uint8_t bankBytesStored;
    uint8_t bankBytes[MAX_BANK_BYTES];  // -B<n>
    uint8_t keptFas;                    // -FAS
    char textMF[TEXT_FIELD_SIZE];       // -MF
    char textMD[TEXT_FIELD_SIZE];       // -MD
    char updaterPath[TEXT_FIELD_SIZE];  // folder of the firmware updater
};
Settings& settings();

// Bits of -O besides the download functions (driver/flash/algorithm.h).
namespace option_bit {
constexpr int32_t kCacheExternalData = 0x02;
}
// Bits of -U.
namespace upload_bit {
constexpr uint8_t kOn = 0x01;
constexpr uint8_t kIntoRam = 0x02;
constexpr uint8_t kIntoFlash = 0x04;
}  // namespace upload_bit

// What identification learned of the probe and the debug IP.
struct IpCapabilities {
    bool opcodeBreakpoints = false;
    uint32_t hwBreakpointCount = 1;
    bool traceAvailable = false;
    uint32_t traceAreaEnd = 0;
    uint32_t traceBufferSize = 0;
    bool autoIncrement = false;
    bool bankAddressBit = false;
    float probeFirmware = 0.0f;
    char probeKind = 0;
    uint32_t probeId = 0;
    uint8_t ipVersion[3] = {0, 0, 0};  // i0, i1, i2
};
IpCapabilities& ipCaps();

// Values the host handed over; the host owns every one of them.
struct HostLinks {
    AgdiProject* project = nullptr;  // from EnumUv351 code 2
    AgdiHostWindow window = nullptr;
    uint32_t userMessage = 0;
    AgdiCallback callback = nullptr;
    AgdiBreakpoint** breakpoints = nullptr;
    uint32_t* pcCell = nullptr;
    void* keptValueA = nullptr;
    void* keptValueB = nullptr;
};
HostLinks& host();

// Back to the state at load, for tests.
void resetSessionState();

// ---- ways back to the host -------------------------------------------------
// Output window text (parameter 6 while flashMode, else 12), cut to 2047.
void outputText(const char* text);
void outputFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
void postStopRequest();
void* hostCall(uint32_t code, void* arg);
void runHostCommand(const char* commandLine);  // callback 4
void progressStart(const char* label);
void progressSet(int32_t percent);
void progressEnd();

struct MessageBoxText {
    const char* text;
    const char* caption;
    platform::ui::Buttons buttons;
    platform::ui::Icon icon;
};
// Task-modal message box; returns platform::ui::kId*.
int messageBox(const MessageBoxText& box);

// ---- export guard ----------------------------------------------------------
// Entry rule of every export but AG_Init, EnumUv351, DllUv3Cap: true when the
// export must refuse (the link is lost).
bool exportRefused();
// Common exit rule: after a lost link, run the stop sequence and post the stop
// request (once per session).
void exportExit();

}  // namespace telvora
