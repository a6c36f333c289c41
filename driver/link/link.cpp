#include "driver/link/link.h"

#include <cstdio>
#include <cstring>

#include "driver/link/commands.h"
#include "driver/link/connect.h"
#include "driver/session/state.h"
#include "driver/ui/messages.h"
#include "platform/time/clock.h"

namespace telvora {

namespace usb = platform::usb;

namespace {
constexpr int MAX_INTERFACE_INDEX = 126;
constexpr uint32_t OPEN_COUNT_LIMIT = 4;
constexpr uint32_t PROPERTY_BUFFER = 256;
constexpr uint32_t EXCHANGE_TIMEOUT_MS = 3000;
constexpr uint32_t IP_CHECK_TIMEOUT_MS = 1000;
constexpr uint32_t SEND_WAIT_TIMEOUT_MS = 5000;
constexpr uint32_t OPEN_SETTLE_MS = 100;
constexpr char PROBE_DESCRIPTION[] = "Tarnprobe";

LinkState gLink;

platform::Clock& clock() {
    return platform::defaultClock();
}

bool isNoIpAnswer(const uint8_t* reply, uint32_t count) {
    return count == 1 && reply[0] == NO_IP_ANSWER;
}

// Reads pipe 0 until data or more than timeoutMs passed; lateOrNone is set
// when nothing came in time.
uint32_t readUntil(uint32_t timeoutMs, uint8_t* buffer, uint32_t capacity, bool* lateOrNone) {
    const uint32_t start = clock().tickCount();
    for (;;) {
        uint32_t got = readReply(buffer, capacity);
        uint32_t elapsed = clock().tickCount() - start;
        if (got > 0) {
            *lateOrNone = elapsed > timeoutMs;
            return got;
        }
        if (elapsed > timeoutMs) {
            *lateOrNone = true;
            return 0;
        }
    }
}
}  // namespace

// ---- CUsbIo ------------------------------------------------------------------

CUsbIo::CUsbIo() = default;
CUsbIo::~CUsbIo() = default;

uint32_t CUsbIo::open(int index, const ProbeDeviceList* list, const usb::Guid* interfaceClass) {
    if (isOpen() || device_ || pipe0_ || pipe2_) close();
    std::string path;
    if (list != nullptr || interfaceClass != nullptr) {
        if (list == nullptr || interfaceClass == nullptr) return usb::kErrInvalidParameter;
        uint32_t rc = list->enumerateInterface(static_cast<uint32_t>(index));
        if (rc != usb::kOk) return rc;
        rc = list->interfaceDetail(static_cast<uint32_t>(index), path);
        if (rc != usb::kOk) return rc;
    } else {
        char numbered[64];
        std::snprintf(numbered, sizeof numbered, "\\\\.\\USBIO_Device%d", index);
        path = numbered;
    }
    devicePath_ = path;
    // A device handle or bulk pipe that fails to open does not stop the open.
    (void)usb::openPath(path, device_);
    uint32_t rc0 = usb::openPath(path + usb::kPipeSuffix[0], pipe0_);
    uint32_t rc1 = usb::openPath(path + usb::kPipeSuffix[1], pipe1_);
    (void)usb::openPath(path + usb::kPipeSuffix[2], pipe2_);
    if (rc0 != usb::kOk || rc1 != usb::kOk) {
        close();
        return usb::kErrPipeOpenFailed;
    }
    return usb::kOk;
}

void CUsbIo::close() {
    device_.reset();
    pipe0_.reset();
    pipe1_.reset();
    pipe2_.reset();
    devicePath_.clear();
}

bool CUsbIo::isOpen() const {
    return pipe1_ != nullptr;
}

namespace {
bool writeAll(usb::Handle* pipe, const uint8_t* bytes, uint32_t length) {
    if (pipe == nullptr) return false;
    size_t written = 0;
    return pipe->write(bytes, length, &written) == usb::kOk && written == length;
}
}  // namespace

bool CUsbIo::writePipe1(const uint8_t* bytes, uint32_t length) {
    return writeAll(pipe1_.get(), bytes, length);
}

bool CUsbIo::writePipe2(const uint8_t* bytes, uint32_t length) {
    return writeAll(pipe2_.get(), bytes, length);
}

uint32_t CUsbIo::readPipe0(uint8_t* buffer, uint32_t capacity) {
    if (pipe0_ == nullptr) return 0;
    size_t got = 0;
    if (pipe0_->read(buffer, capacity, &got) != usb::kOk) return 0;
    return static_cast<uint32_t>(got);
}

bool CUsbIo::openCount(uint32_t* value) {
    *value = 0;
    if (device_ == nullptr) return false;
    size_t returned = 0;
    return device_->ioControl(usb::kIoctlOpenCount, nullptr, 0, value, sizeof *value, &returned) ==
           usb::kOk;
}

CUsbIo& usbIo() {
    static CUsbIo io;
    return io;
}

LinkState& linkState() {
    return gLink;
}

void resetLinkState() {
    usbIo().close();
    gLink.linkBusy = true;
    gLink.ipLostShown = false;
}

// ---- discovery -------------------------------------------------------------

int findProbe(const ProbeDeviceList* list) {
    if (list == nullptr) return -1;
    for (int i = 0; i <= MAX_INTERFACE_INDEX; ++i) {
        const uint32_t index = static_cast<uint32_t>(i);
        if (list->enumerateInterface(index) != usb::kOk) continue;
        std::string path;
        if (list->interfaceDetail(index, path) != usb::kOk) continue;
        char text[PROPERTY_BUFFER];
        if (list->deviceProperty(index, usb::kPropertyFriendlyName, text, sizeof text)) continue;
        if (list->deviceProperty(index, usb::kPropertyDeviceDescription, text, sizeof text) &&
            std::strstr(text, PROBE_DESCRIPTION) != nullptr)
            return i;
    }
    return -1;
}

bool openProbe() {
    std::unique_ptr<ProbeDeviceList> list = usb::createDeviceList(usb::kUsbioInterfaceClass);
    int index = findProbe(list.get());
    if (index < 0 || usbIo().open(index, list.get(), &usb::kUsbioInterfaceClass) != usb::kOk)
        return false;
    list.reset();
    clock().sleep(OPEN_SETTLE_MS);
    uint32_t count = 0;
    if (usbIo().openCount(&count) && count > OPEN_COUNT_LIMIT) {
        // Another program holds the probe.
        close();
        return false;
    }
    return true;
}

// ---- pipes -----------------------------------------------------------------

bool writeCommand(const uint8_t* bytes, uint32_t length) {
    return usbIo().writePipe1(bytes, length);
}
bool writeBulk(const uint8_t* bytes, uint32_t length) {
    return usbIo().writePipe2(bytes, length);
}
uint32_t readReply(uint8_t* buffer, uint32_t capacity) {
    return usbIo().readPipe0(buffer, capacity);
}

bool acquireLink() {
    for (;;) {
        if (!usbIo().isOpen() || session().linkLost) return false;
        bool expected = false;
        if (gLink.linkBusy.compare_exchange_strong(expected, true)) return true;
        clock().sleep(1);
    }
}

void releaseLink() {
    gLink.linkBusy = false;
}

uint32_t scaledTimeout(uint32_t ms) {
    const float c = settings().clockMHz;
    if (c >= 1.0f) return ms;
    double t;
    if (settings().interfaceType != INTERFACE_JTAG) {
        t = ms + (1.0 / (static_cast<double>(c) * 1000.0)) * 8.0 * 2048.0;
    } else {
        double factor = c >= 0.5f ? 1.5 : c >= 0.1f ? 2 : c >= 0.01f ? 5 : c >= 0.002f ? 35 : 75;
        t = ms * factor;
    }
    // A zero or negative clock option must not wrap the time-out.
    if (!(t >= 1.0)) return 1;
    return t >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(t);
}

uint32_t waitReply(uint32_t timeoutMs, uint8_t* buffer, uint32_t capacity, bool* timedOut,
                   bool honourLost) {
    *timedOut = false;
    if (honourLost && session().linkLost) return 0;
    bool late = false;
    uint32_t got = readUntil(timeoutMs, buffer, capacity, &late);
    *timedOut = late || isNoIpAnswer(buffer, got);
    clock().sleep(1);
    return got;
}

int collectReply(uint8_t* reply, uint32_t capacity, uint32_t* received) {
    bool late = false;
    uint32_t got = readUntil(scaledTimeout(EXCHANGE_TIMEOUT_MS), reply, capacity, &late);
    if (received != nullptr) *received = got;
    if (!late && !isNoIpAnswer(reply, got)) {
        if (gLink.ipLostShown.exchange(false)) outputText(MSG_IP_RECOVERED);
        return EXCHANGE_OK;
    }
    // Is the debug IP still there?
    const uint8_t status = cmd::kStatus;
    writeCommand(&status, 1);
    uint8_t check[REPLY_BUFFER_SIZE];
    uint32_t checkGot = readUntil(scaledTimeout(IP_CHECK_TIMEOUT_MS), check, sizeof check, &late);
    if (late) {
        session().linkLost = true;
        messageBox(noIpConnectionBox(settings().interfaceType));
        return EXCHANGE_LINK_LOST;
    }
    if (isNoIpAnswer(check, checkGot)) {
        if (!gLink.ipLostShown.exchange(true)) {
            outputText(MSG_IP_LOST);
            outputText(MSG_IP_LOST_HINT);
        }
        relinkIp();
        return EXCHANGE_IP_LOST;
    }
    return EXCHANGE_OK;
}

int exchange(const uint8_t* command, uint32_t length, uint8_t* reply, uint32_t capacity,
             uint32_t* received) {
    if (received != nullptr) *received = 0;
    if (!acquireLink()) return EXCHANGE_LINK_LOST;
    writeCommand(command, length);
    int result = collectReply(reply, capacity, received);
    releaseLink();
    return result;
}

bool sendCommand(const uint8_t* command, uint32_t length) {
    while (gLink.linkBusy) {
        if (!usbIo().isOpen()) return false;
        clock().sleep(1);
    }
    return writeCommand(command, length);
}

uint32_t sendAndWait(const uint8_t* command, uint32_t length, uint8_t* reply, uint32_t capacity) {
    if (!usbIo().isOpen()) return 0;
    writeCommand(command, length);
    uint8_t local[REPLY_BUFFER_SIZE];
    if (reply == nullptr || capacity == 0) {
        reply = local;
        capacity = sizeof local;
    }
    bool timedOut = false;
    uint32_t got =
        waitReply(scaledTimeout(SEND_WAIT_TIMEOUT_MS), reply, capacity, &timedOut, false);
    return timedOut ? 0 : got;
}

void close() {
    if (usbIo().isOpen()) {
        usbIo().close();
        gLink.linkBusy = true;
    }
}

}  // namespace telvora
