/*
 * Wraps one probe's USB access. Static helpers build the platform device list and pick out the
 * interfaces whose description contains the probe's name, and Open turns one of those indices into
 * a device handle and three pipe handles. Ep2Send and Ep3Send write pipes 01 and 02, and
 * Ep1Receive reads pipe 00. Realease closes the handles but keeps the device path, Close drops
 * both, and the destructor calls Close. Device controls go to the device handle, and IoctlSync
 * holds a mutex around its call.
 */
#include "updater/usb_io.h"

#include <cstring>

namespace vendrik {

namespace usb = platform::usb;

namespace {
constexpr size_t kDriverVersionBytes = 11;
constexpr uint32_t kOpenCountUsed = 4;  // above this, another program holds it
}  // namespace

TUsbIo::TUsbIo(platform::Clock& clock) : clock_(clock) {}

TUsbIo::~TUsbIo() {
    Close();
}

DeviceList TUsbIo::CreateDeviceList(const usb::Guid& interfaceGuid) {
    return usb::createDeviceList(interfaceGuid);
}

void TUsbIo::DestroyDeviceList(DeviceList& deviceList) {
    deviceList.reset();
}

void TUsbIo::MakeDeviceList(const usb::DeviceList* deviceList, std::vector<uint32_t>& tbl) {
    tbl.clear();
    if (!deviceList) return;
    // Every index below 128 is tried; one that does not enumerate or has no path is skipped, so
    // the returned indices can have gaps.
    for (uint32_t i = 0; i < kMaxInterfaces; ++i) {
        if (deviceList->enumerateInterface(i) != usb::kOk) continue;
        std::string path;
        if (deviceList->interfaceDetail(i, path) != usb::kOk) continue;
        char16_t wide[kDescriptionBuffer / sizeof(char16_t)] = {};
        if (deviceList->devicePropertyWide(i, usb::kPropertyFriendlyName, wide,
                                           sizeof wide / sizeof wide[0]))
            continue;
        if (!deviceList->devicePropertyWide(i, usb::kPropertyDeviceDescription, wide,
                                            sizeof wide / sizeof wide[0]))
            continue;
        // The wide text reduced to its low bytes, as the probe's name is plain ASCII.
        std::string text;
        // The loop stops at the first zero unit or at the buffer's end, keeping only each unit's
        // low byte.
        for (char16_t unit : wide) {
            if (unit == 0) break;
            text += static_cast<char>(unit & 0xFF);
        }
        // A substring match: any description that contains Tarnprobe anywhere counts.
        if (text.find(kProbeDescription) != std::string::npos) tbl.push_back(i);
    }
}

bool TUsbIo::Open(uint32_t deviceNumber, const usb::DeviceList* deviceList,
                  const usb::Guid& interfaceGuid) {
    // A second Open on the same object fails until Realease or Close has closed the pipes.
    if (Ep1FileHandle || Ep2FileHandle || Ep3FileHandle) return false;
    if (!deviceList || !(interfaceGuid == usb::kUsbioInterfaceClass)) return false;
    std::string path;
    if (deviceList->interfaceDetail(deviceNumber, path) != usb::kOk) return false;
    mDevDetail = std::make_unique<std::string>(path);
    // A device handle or pipe 02 that fails to open does not stop the open.
    (void)usb::openPath(path, device_, &clock_);
    (void)usb::openPath(path + usb::kPipeSuffix[0], Ep1FileHandle, &clock_);
    (void)usb::openPath(path + usb::kPipeSuffix[1], Ep2FileHandle, &clock_);
    (void)usb::openPath(path + usb::kPipeSuffix[2], Ep3FileHandle, &clock_);
    // Without pipes 00 and 01 no command or reply can pass, so every handle opened is closed
    // again; a missing pipe 02 only makes Ep3Send return 0.
    if (!Ep1FileHandle || !Ep2FileHandle) {
        closeHandles();
        return false;
    }
    // All five time-outs are 1 ms; only the read constant and the write constant and multiplier
    // are handed to each handle that opened.
    timeouts_ = CommTimeouts{};
    // A stalled probe must not hold the window for seconds at each write.
    for (usb::Handle* h :
         {device_.get(), Ep1FileHandle.get(), Ep2FileHandle.get(), Ep3FileHandle.get()})
        if (h != nullptr)
            h->setTimeouts(timeouts_.readConstant, timeouts_.writeConstant,
                           timeouts_.writeMultiplier);
    return true;
}

void TUsbIo::closeHandles() {
    device_.reset();
    Ep1FileHandle.reset();
    Ep2FileHandle.reset();
    Ep3FileHandle.reset();
}

void TUsbIo::Close() {
    closeHandles();
    mDevDetail.reset();
}

void TUsbIo::Realease() {
    closeHandles();
}

uint16_t TUsbIo::send(usb::Handle* pipe, const uint8_t* data, uint16_t size) {
    if (!pipe) return 0;
    size_t written = 0;
    if (pipe->write(data, size, &written) != usb::kOk) return 0;
    // A failed write returns 0, which never equals a non-zero size, so a caller comparing with the
    // size sees the failure.
    return static_cast<uint16_t>(written);
}

uint16_t TUsbIo::Ep2Send(const uint8_t* data, uint16_t size) {
    return send(Ep2FileHandle.get(), data, size);
}

uint16_t TUsbIo::Ep3Send(const uint8_t* data, uint16_t size) {
    return send(Ep3FileHandle.get(), data, size);
}

size_t TUsbIo::Ep1Receive(uint8_t* data, size_t bufferSize) {
    if (!Ep1FileHandle) return 0;
    size_t got = 0;
    if (Ep1FileHandle->read(data, bufferSize, &got) != usb::kOk) return 0;
    return got;
}

bool TUsbIo::isUsed() {
    if (!device_) return false;
    uint32_t count = 0;
    size_t returned = 0;
    if (device_->ioControl(usb::kIoctlOpenCount, nullptr, 0, &count, sizeof count, &returned) !=
        usb::kOk)
        return false;
    // An open count of 5 or more reports the probe as used; 4 or fewer does not.
    return count > kOpenCountUsed;
}

bool TUsbIo::getDriverVersion(std::string& ver) {
    if (!device_) return false;
    char text[kDriverVersionBytes] = {};
    size_t returned = 0;
    if (device_->ioControl(usb::kIoctlDriverVersion, nullptr, 0, text, sizeof text, &returned) !=
        usb::kOk)
        return false;
    const void* end = std::memchr(text, 0, sizeof text);
    // The text must end with a zero within the 11 bytes; it is appended to ver, not put in its
    // place.
    if (!end) return false;
    ver.append(text, static_cast<const char*>(end) - text);
    return true;
}

const char* TUsbIo::GetDevicePathName() const {
    return mDevDetail ? mDevDetail->c_str() : nullptr;
}

uint32_t TUsbIo::GetDevicePowerState(uint8_t& state) {
    size_t returned = 0;
    // The state is one byte; the return value is IoctlSync's code, 0 on success.
    return IoctlSync(usb::kIoctlGetPowerState, nullptr, 0, &state, 1, &returned);
}

uint32_t TUsbIo::SetDevicePowerState(uint8_t state) {
    size_t returned = 0;
    return IoctlSync(usb::kIoctlSetPowerState, &state, 1, nullptr, 0, &returned);
}

uint32_t TUsbIo::IoctlSync(uint32_t code, const void* in, size_t inLength, void* out,
                           size_t outCapacity, size_t* returned) {
    // The lock makes IoctlSync calls on one object run one at a time.
    std::lock_guard<std::mutex> lock(criticalSection_);
    if (!device_) return usb::kErrDeviceUnavailable;
    return device_->ioControl(code, in, inLength, out, outCapacity, returned);
}

}  // namespace vendrik
