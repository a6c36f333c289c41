#include "driver/link/connect.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/link/commands.h"
#include "driver/link/link.h"
#include "driver/session/session.h"
#include "driver/session/state.h"
#include "driver/ui/messages.h"
#include "driver/ui/voltage_form.h"
#include "platform/time/clock.h"

namespace telvora {

namespace {

// Probe commands and their waits (ms; "scaled" ones pass through scaledTimeout).
// Probe commands; the debug-IP ones are in commands.h.
constexpr uint8_t CMD_LINK_CONFIG = 0x01;
constexpr uint8_t CMD_PROBE_SETTING = 0x24;
constexpr uint8_t CMD_ATTACH = 0x27;
constexpr uint8_t CMD_PROBE_FLAG = 0x2B;
constexpr uint8_t SETTING_VOLTAGE_READ = 0x00;
constexpr uint8_t SETTING_VOLTAGE_WRITE = 0x01;
constexpr uint8_t SETTING_RELEASE = 0x02;
constexpr uint8_t SETTING_HOT_ATTACH = 0x31;
constexpr uint8_t PROBE_ID_FIRST = 20;
constexpr uint8_t MODE_AFTER_RESET[] = {cmd::kModeSwitch, 0x00};
constexpr uint8_t PROBE_FLAG_ADDRESS[] = {0x00, 0x0C, 0x00};

constexpr uint32_t WAIT_LINK_CONFIG = 5000;    // scaled
constexpr uint32_t WAIT_SETTING = 1000;        // scaled for the voltage, unscaled for the id
constexpr uint32_t WAIT_LONG = 5000;           // scaled
constexpr uint32_t WAIT_RELINK_ATTACH = 2000;  // scaled
constexpr uint32_t WAIT_PROBE_FLAG = 1000;
constexpr uint32_t PAUSE_BEFORE_CONFIG = 100;
constexpr uint32_t PAUSE_AFTER_DRAIN = 200;

constexpr uint32_t RESET_REPLY_LENGTH = 4;
constexpr uint32_t VERSION_REPLY_LENGTH = 3;
constexpr int CAPABILITY_READS = 7;
constexpr uint8_t CAPABILITY_MIN_I0 = 0x32;
constexpr uint8_t OLD_PROBE_I2 = 0x32;
constexpr float FIRMWARE_NUMBERED = 3.12f;
constexpr float FIRMWARE_OLD = 3.11f;

struct OemBanner {
    uint32_t probeId;
    const char* line;
};
constexpr OemBanner OEM_BANNERS[] = {
    {0x59425553, "Telvora- YBUS-OEM TARN \n"},
    {0x4A544147, "Brellow - JTAG-OEM TARN \n"},
};

struct Reply {
    uint8_t bytes[REPLY_BUFFER_SIZE];
    uint32_t count = 0;
    bool timedOut = true;
};

// A probe command on pipe 1 and its reply within timeoutMs.
Reply probeCommand(const uint8_t* packet, uint32_t length, uint32_t timeoutMs) {
    Reply r;
    writeCommand(packet, length);
    r.count = waitReply(timeoutMs, r.bytes, sizeof r.bytes, &r.timedOut, false);
    return r;
}

void drainReplies() {
    uint8_t stale[REPLY_BUFFER_SIZE];
    readReply(stale, sizeof stale);
    readReply(stale, sizeof stale);
}

bool readVoltageByte(uint8_t* value) {
    const uint8_t packet[] = {CMD_PROBE_SETTING, SETTING_VOLTAGE_READ, 0x00};
    Reply r = probeCommand(packet, sizeof packet, scaledTimeout(WAIT_SETTING));
    if (r.timedOut || r.count < 1) return false;
    *value = r.bytes[0];
    return true;
}

void fillLinkHead(uint8_t* packet) {
    const Settings& s = settings();
    packet[0] = CMD_LINK_CONFIG;
    packet[1] = static_cast<uint8_t>(s.interfaceType);
    std::memcpy(packet + 2, s.chain, 4);
    packet[6] = linkClockDivider(s.clockMHz, s.interfaceType);
}

bool startsWithKvn(const Reply& r) {
    return !r.timedOut && r.count >= 3 && std::memcmp(r.bytes, "KVN", 3) == 0;
}

bool readProbeId() {
    uint32_t id = 0;
    for (uint8_t i = 0; i < 4; ++i) {
        const uint8_t packet[] = {CMD_PROBE_SETTING, static_cast<uint8_t>(PROBE_ID_FIRST + i), 0};
        Reply r = probeCommand(packet, sizeof packet, WAIT_SETTING);
        if (r.timedOut || r.count < 2) return false;
        id = (id << 8) | r.bytes[1];
    }
    ipCaps().probeId = id;
    return true;
}

// Step 2 of the connect: false when the probe's firmware is broken.
bool checkProbeFlag() {
    uint8_t packet[] = {CMD_PROBE_FLAG, PROBE_FLAG_ADDRESS[0], PROBE_FLAG_ADDRESS[1],
                        PROBE_FLAG_ADDRESS[2], 1};
    Reply r = probeCommand(packet, sizeof packet, WAIT_PROBE_FLAG);
    const uint8_t flag = r.count > 0 ? r.bytes[0] : NO_IP_ANSWER;
    if (flag == 0 || flag == 2) {
        messageBox(BOX_FIRMWARE_ERROR);
        close();
        return false;
    }
    if (flag == 1) {
        packet[4] = 0;
        probeCommand(packet, sizeof packet, WAIT_PROBE_FLAG);
    }
    return true;
}

bool attachOrReset() {
    if (settings().hotAttach != 0) {
        const uint8_t attach = CMD_ATTACH;
        const uint8_t stop = cmd::kStop;
        return !probeCommand(&attach, 1, scaledTimeout(WAIT_LONG)).timedOut &&
               !probeCommand(&stop, 1, scaledTimeout(WAIT_LONG)).timedOut;
    }
    const uint8_t reset = cmd::kResetCpu;
    Reply r = probeCommand(&reset, 1, scaledTimeout(WAIT_LONG));
    if (r.timedOut || r.count != RESET_REPLY_LENGTH) return false;
    writeCommand(MODE_AFTER_RESET, sizeof MODE_AFTER_RESET);
    const uint8_t version = cmd::kIpVersion;
    r = probeCommand(&version, 1, scaledTimeout(WAIT_LONG));
    return !r.timedOut && r.count == VERSION_REPLY_LENGTH;
}

}  // namespace

uint8_t linkClockDivider(float clockMHz, int interfaceType) {
    long m = 1;
    if (clockMHz >= 1.0f) m = clockMHz > 1.0e6f ? 1000000 : static_cast<long>(clockMHz);
    long b = m > 635 ? 636 : m;
    while (b > 0 && static_cast<double>(m) / (2.0 * b) <= 2.5) --b;
    if (interfaceType == INTERFACE_YBUS) return static_cast<uint8_t>(b <= 3 ? 3 : b - 1);
    return static_cast<uint8_t>(b + 1);
}

bool configureLink(bool firstCall) {
    platform::Clock& clock = platform::defaultClock();
    clock.sleep(PAUSE_BEFORE_CONFIG);
    drainReplies();
    clock.sleep(PAUSE_AFTER_DRAIN);
    uint8_t packet[11] = {};
    fillLinkHead(packet);
    packet[9] = firstCall ? 0 : 1;
    Reply r = probeCommand(packet, sizeof packet, scaledTimeout(WAIT_LINK_CONFIG));
    if (!startsWithKvn(r)) return false;
    char version[5] = {};
    for (uint32_t i = 4; i < 8 && i < r.count; ++i) version[i - 4] = static_cast<char>(r.bytes[i]);
    ipCaps().probeFirmware = std::strtof(version, nullptr);
    ipCaps().probeKind = r.count > 8 ? static_cast<char>(r.bytes[8]) : 0;
    return true;
}

bool selectIoVoltage(bool first) {
    Settings& s = settings();
    uint8_t v = 0;
    if (!readVoltageByte(&v)) return false;
    const uint8_t code = static_cast<uint8_t>(s.voltageLevel + 1);
    uint8_t a;
    if (first && s.voltageDontAsk == 0) {
        a = static_cast<uint8_t>((v & 0xF0) | askIoVoltage(v & 0x0F));
    } else if (first) {
        a = v;
    } else {
        a = static_cast<uint8_t>((v & 0xF0) | code);
    }
    uint8_t byte = static_cast<uint8_t>((a & 0xAF) | 0x20);
    const uint8_t low = byte & 0x0F;
    if (low >= VOLTAGE_CODE_FIRST && low <= VOLTAGE_CODE_LAST) s.voltageLevel = low - 1;
    if (low == 8 && s.voltageDontAsk != 0)
        byte = static_cast<uint8_t>((byte & 0xF0) | (s.voltageLevel + 1));
    const uint8_t packet[] = {CMD_PROBE_SETTING, SETTING_VOLTAGE_WRITE, byte};
    return !probeCommand(packet, sizeof packet, scaledTimeout(WAIT_SETTING)).timedOut;
}

bool connectProbe(bool first) {
    if (!openProbe()) return false;
    if (!checkProbeFlag()) return false;
    if (!configureLink(true) || !selectIoVoltage(first) || !configureLink(false)) return false;
    if (ipCaps().probeKind == 'X') {
        messageBox(BOX_PROGRAMMER_ONLY);
        return false;
    }
    uint8_t voltage = 0;
    if (!readVoltageByte(&voltage) || !readProbeId()) return false;
    const uint8_t hot[] = {CMD_PROBE_SETTING, SETTING_HOT_ATTACH,
                           static_cast<uint8_t>(settings().hotAttach != 0 ? 1 : 0)};
    if (probeCommand(hot, sizeof hot, scaledTimeout(WAIT_LONG)).timedOut) return false;
    if (!attachOrReset()) return false;
    releaseLink();
    return true;
}

void releaseProbe() {
    const uint8_t packet[] = {CMD_PROBE_SETTING, SETTING_RELEASE, 0x00};
    if (usbIo().isOpen()) sendAndWait(packet, sizeof packet);
}

void relinkIp() {
    drainReplies();
    uint8_t packet[8] = {};
    fillLinkHead(packet);
    const AgdiProject* project = host().project;
    packet[7] =
        (project == nullptr || std::strncmp(project->deviceName + 3, "8051", 4) == 0) ? 0 : 1;
    if (!startsWithKvn(probeCommand(packet, sizeof packet, scaledTimeout(WAIT_LINK_CONFIG))))
        return;
    uint8_t ignored = 0;
    readVoltageByte(&ignored);
    const uint8_t attach = CMD_ATTACH;
    probeCommand(&attach, 1, scaledTimeout(WAIT_RELINK_ATTACH));
}

void decodeCapabilityRecord(const uint8_t* c) {
    IpCapabilities& caps = ipCaps();
    if (c[0] & 0x08) caps.hwBreakpointCount = 2;
    caps.opcodeBreakpoints = (c[0] & 0x02) != 0;
    caps.traceAvailable = (c[0] & 0x80) != 0;
    const uint32_t n = (c[3] >> 2) & 7;
    if (n != 0) {
        caps.hwBreakpointCount = n + 1;
    } else if (caps.hwBreakpointCount < 2) {
        caps.hwBreakpointCount = 1;
    }
    caps.traceAreaEnd = (c[6] & 0x7Fu) * 1024u;
    const uint32_t e = (c[7] >> 2) & 0x0F;
    caps.traceBufferSize = e <= 6 ? 128u << e : 16384u;
    caps.autoIncrement = (c[8] & 0x02) != 0;
    caps.bankAddressBit = (c[20] & 0x01) != 0;
}

namespace {
bool readCapabilityRecord() {
    uint8_t c[3 * CAPABILITY_READS] = {};
    for (int i = 0; i < CAPABILITY_READS; ++i) {
        uint8_t reply[REPLY_BUFFER_SIZE] = {};
        const uint8_t command = cmd::kIpVersion;
        if (exchange(&command, 1, reply, sizeof reply) == EXCHANGE_LINK_LOST) return false;
        std::memcpy(c + 3 * i, reply, 3);
    }
    decodeCapabilityRecord(c);
    return true;
}
}  // namespace

bool identifyIpCore() {
    IpCapabilities& caps = ipCaps();
    uint8_t reply[REPLY_BUFFER_SIZE] = {};
    const uint8_t status = cmd::kStatus;
    (void)exchange(&status, 1, reply, sizeof reply);
    const uint8_t version = cmd::kIpVersion;
    std::memset(reply, 0, 3);
    if (exchange(&version, 1, reply, sizeof reply) == EXCHANGE_LINK_LOST) return true;
    uint8_t i0 = reply[0], i1 = reply[1], i2 = reply[2];

    char text[AG_OUTPUT_MAX];
    int n = std::snprintf(text, sizeof text, "%s", MSG_IP_VERSION);
    const bool jtag = settings().interfaceType == INTERFACE_JTAG;
    if (jtag || (caps.probeFirmware >= FIRMWARE_NUMBERED && i0 >= 4)) {
        n += std::snprintf(text + n, sizeof text - n, "%d.%.2d", i2, i0);
    } else if (caps.probeFirmware <= FIRMWARE_OLD && i2 == OLD_PROBE_I2) {
        i2 = 4;
        i1 = 0x39;
        i0 = 0;
    } else {
        n += std::snprintf(text + n, sizeof text - n, "%d", i0);
        i2 = i0;
        i1 = 0;
        i0 = 0;
    }
    n += std::snprintf(text + n, sizeof text - n, "\n");
    for (const OemBanner& banner : OEM_BANNERS)
        if (banner.probeId == caps.probeId)
            std::snprintf(text + n, sizeof text - n, "%s", banner.line);
    outputText(text);
    caps.ipVersion[0] = i0;
    caps.ipVersion[1] = i1;
    caps.ipVersion[2] = i2;

    caps.hwBreakpointCount = 1;
    caps.traceAvailable = false;
    caps.opcodeBreakpoints = false;
    caps.autoIncrement = false;
    caps.bankAddressBit = false;
    if (i2 >= 4) {
        caps.opcodeBreakpoints = true;
        if (i0 >= CAPABILITY_MIN_I0) readCapabilityRecord();
    }
    if (settings().interfaceType == INTERFACE_WBUS) {
        caps.hwBreakpointCount = 1;
        caps.opcodeBreakpoints = false;
    }
    if (targetWords().noOpcode) caps.opcodeBreakpoints = false;
    if (targetWords().onePc) caps.hwBreakpointCount = 1;
    return !(i2 >= 4 && (i1 == 0x38 || i1 == 0x39));
}

}  // namespace telvora
