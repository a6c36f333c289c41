/*
 * Carries the USB access that is the same for every backend: splitting a path into device path and
 * pipe, PacketHandle's argument checks and waits, the device side of the control codes, and device
 * lists. createDeviceList joins the in-process EntryList and the system backend's list into one
 * CombinedList that renumbers indices. openPath splits off a pipe suffix, resolves a numbered
 * USBIO_Device path through a fresh list, and passes the result to the in-process or the system
 * opener. PacketHandle checks direction and arguments before it calls a backend's tryRead,
 * sendPacket or control.
 */
#include "platform/usb/usb.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/usb/usb_internal.h"

namespace platform::usb {

// Linear search of kErrors; the first entry with a matching code gives the text.
const char* errorText(uint32_t code) {
    for (const auto& e : kErrors)
        if (e.code == code) return e.text;
    return "unknown error";
}

// The first sentence names the source, and each passed-over line follows on its own line, so an
// empty skipped list gives one sentence.
std::string searchReport(const DeviceList& list) {
    std::string text = "Looked in the " + systemDeviceSource() + ".";
    for (const std::string& line : list.skipped()) text += "\nSkipped " + line;
    return text;
}

namespace detail {

// Every suffix is as long as kPipeSuffix[0], so one tail is cut and compared upper-cased with
// each. Example: "X\pipe01" gives tail "\PIPE01", devicePath "X" and which 1. A path shorter than
// the suffix, or with no matching suffix, stays whole as kDeviceHandle.
void splitPipe(const std::string& path, std::string& devicePath, int& which) {
    devicePath = path;
    which = kDeviceHandle;
    const size_t suffixLength = std::strlen(kPipeSuffix[0]);
    if (path.size() < suffixLength) return;
    std::string tail = path.substr(path.size() - suffixLength);
    for (char& c : tail) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (int pipe = 0; pipe < kPipeCount; ++pipe) {
        if (tail == kPipeSuffix[pipe]) {
            devicePath = path.substr(0, path.size() - suffixLength);
            which = pipe;
            return;
        }
    }
}

uint32_t PacketHandle::write(const void* data, size_t length, size_t* written) {
    // Zeroed first so a caller sees 0 written after any failure.
    if (written) *written = 0;
    // Only pipes 01 and 02 are written; the device handle and pipe 00 are refused before any other
    // check.
    if (which_ == kDeviceHandle || which_ == kReadPipe) return kErrWrongDirection;
    if (length > kMaxPacket) return kErrPacketTooLarge;
    // A null data pointer passes only with length 0, and then an empty packet is sent.
    if (!data && length) return kErrInvalidParameter;
    uint32_t status = sendPacket(static_cast<const uint8_t*>(data), length);
    // written is set to the full length only on kOk; a backend reports a short write through its
    // status.
    if (status == kOk && written) *written = length;
    return status;
}

uint32_t PacketHandle::read(void* buffer, size_t capacity, size_t* got) {
    if (got) *got = 0;
    if (which_ != kReadPipe) return kErrWrongDirection;
    // got is required here, unlike written in write, because the retry below tests *got.
    if (!buffer || !got) return kErrInvalidParameter;
    uint32_t status = tryRead(buffer, capacity, got);
    // A failure, or a packet found on the first try, returns at once without the wait.
    if (status != kOk || *got != 0) return status;
    // Nothing waiting: the pipe's time-out passes on the caller's clock (on a
    // virtual clock this is what lets the emulated device run).
    clock().sleep(kReadTimeoutMs);
    // The second try's result stands: kOk with *got 0 when still nothing came.
    return tryRead(buffer, capacity, got);
}

void PacketHandle::setTimeouts(uint32_t readMs, uint32_t writeConstantMs,
                               uint32_t writeMultiplierMs) {
    readMs_ = readMs;
    writeConstantMs_ = writeConstantMs;
    writeMultiplierMs_ = writeMultiplierMs;
}

uint32_t PacketHandle::readWaitMs() const {
    // Example: setTimeouts(100, ...) gives 250, the floor; without a call the wait is 5000.
    return std::max(readMs_, kLeastAnswerMs);
}

uint32_t PacketHandle::writeWaitMs(size_t length) const {
    // Computed in 64 bits so a large multiplier times length cannot wrap. Example: constant 100,
    // multiplier 2 and length 1000 give 2100. A sum above 5000 is cut to kDefaultAnswerMs, and 0
    // plus 0 is raised to 250.
    const uint64_t ms = uint64_t{writeConstantMs_} + uint64_t{writeMultiplierMs_} * length;
    return std::max(static_cast<uint32_t>(std::min<uint64_t>(ms, kDefaultAnswerMs)),
                    kLeastAnswerMs);
}

uint32_t PacketHandle::ioControl(uint32_t code, const void* in, size_t inLength, void* out,
                                 size_t outCapacity, size_t* returned) {
    if (returned) *returned = 0;
    // Control codes go only to the device handle, never to a pipe.
    if (which_ != kDeviceHandle) return kErrWrongDirection;
    // Null pointers pass only with zero length.
    if ((!in && inLength) || (!out && outCapacity)) return kErrInvalidParameter;
    return control(code, in, inLength, out, outCapacity, returned);
}

uint32_t serveIoctl(UsbDevice& device, uint32_t openCount, uint32_t code, const void* in,
                    size_t inLength, void* out, size_t outCapacity, size_t* returned) {
    // dummy lets every case set n whether or not the caller asked for the count.
    size_t dummy = 0;
    size_t& n = returned ? *returned : dummy;
    n = 0;
    switch (code) {
        case kIoctlOpenCount: {
            // Needs at least four bytes; a larger buffer is filled only in its first four.
            if (outCapacity < sizeof(uint32_t)) return kErrBufferTooSmall;
            std::memcpy(out, &openCount, sizeof openCount);
            n = sizeof openCount;
            return kOk;
        }
        case kIoctlDriverVersion: {
            std::string version = device.driverVersion();
            // The terminator is counted: version "1.2" needs 4 bytes and returns 4.
            if (outCapacity < version.size() + 1) return kErrBufferTooSmall;
            std::memcpy(out, version.c_str(), version.size() + 1);
            n = version.size() + 1;
            return kOk;
        }
        case kIoctlGetPowerState: {
            if (outCapacity < 1) return kErrBufferTooSmall;
            *static_cast<uint8_t*>(out) = device.powerState();
            n = 1;
            return kOk;
        }
        case kIoctlSetPowerState: {
            // An empty input counts as too small, not invalid. A byte above 3 is rejected and the
            // state is left as it was.
            if (inLength < 1) return kErrBufferTooSmall;
            uint8_t state = *static_cast<const uint8_t*>(in);
            if (state > 3) return kErrInvalidParameter;
            device.setPowerState(state);
            // Nothing is returned, so n stays 0.
            return kOk;
        }
        default:
            return kErrIoctlNotSupported;
    }
}

namespace {

// Device texts are ASCII, so a wide copy takes each byte as one unit.
template <typename Char>
bool copyProperty(const std::string* text, Char* buffer, size_t capacity, size_t* required) {
    // No property: false, with *required untouched.
    if (!text) return false;
    // Set before the buffer check, so a call with a null buffer learns the size. Example: "Probe"
    // needs 6.
    if (required) *required = text->size() + 1;
    if (!buffer || capacity < text->size() + 1) return false;
    for (size_t i = 0; i < text->size(); ++i)
        buffer[i] = static_cast<Char>(static_cast<unsigned char>((*text)[i]));
    buffer[text->size()] = 0;
    return true;
}

}  // namespace

uint32_t EntryList::size() const {
    return static_cast<uint32_t>(entries.size());
}

uint32_t EntryList::enumerateInterface(uint32_t index) const {
    // Past the end gives kErrNoSuchInterface; otherwise it gives the status recorded for that
    // index, which may itself be a failure.
    if (index >= entries.size()) return kErrNoSuchInterface;
    return entries[index].enumerationStatus;
}

uint32_t EntryList::interfaceDetail(uint32_t index, std::string& devicePath) const {
    // An index that fails to enumerate fails the same way here; devicePath is written only on kOk.
    if (uint32_t rc = enumerateInterface(index); rc != kOk) return rc;
    if (entries[index].detailStatus != kOk) return entries[index].detailStatus;
    devicePath = entries[index].path;
    return kOk;
}

const std::string* EntryList::property(uint32_t index, uint32_t code) const {
    if (enumerateInterface(index) != kOk) return nullptr;
    const Entry& e = entries[index];
    if (code == kPropertyDeviceDescription) return &e.description;
    // A missing friendly name or any other code gives nullptr, so both property calls return
    // false.
    if (code == kPropertyFriendlyName && e.friendlyName) return &*e.friendlyName;
    return nullptr;
}

bool EntryList::deviceProperty(uint32_t index, uint32_t code, char* buffer, size_t capacity,
                               size_t* required) const {
    return copyProperty(property(index, code), buffer, capacity, required);
}

bool EntryList::devicePropertyWide(uint32_t index, uint32_t code, char16_t* buffer, size_t capacity,
                                   size_t* required) const {
    return copyProperty(property(index, code), buffer, capacity, required);
}

namespace {

// In-process devices first, then the system's, as one list.
class CombinedList final : public DeviceList {
  public:
    CombinedList(EntryList own, std::unique_ptr<DeviceList> system)
        : own_(std::move(own)), system_(std::move(system)) {}

    // Own entries take the first indices and the system's follow them.
    uint32_t size() const override { return own_.size() + (system_ ? system_->size() : 0); }

    uint32_t enumerateInterface(uint32_t index) const override {
        const DeviceList* list = pick(index);
        return list ? list->enumerateInterface(index) : kErrNoSuchInterface;
    }

    uint32_t interfaceDetail(uint32_t index, std::string& devicePath) const override {
        const DeviceList* list = pick(index);
        return list ? list->interfaceDetail(index, devicePath) : kErrNoSuchInterface;
    }

    bool deviceProperty(uint32_t index, uint32_t code, char* buffer, size_t capacity,
                        size_t* required) const override {
        const DeviceList* list = pick(index);
        return list && list->deviceProperty(index, code, buffer, capacity, required);
    }

    bool devicePropertyWide(uint32_t index, uint32_t code, char16_t* buffer, size_t capacity,
                            size_t* required) const override {
        const DeviceList* list = pick(index);
        return list && list->devicePropertyWide(index, code, buffer, capacity, required);
    }

    const std::vector<std::string>& skipped() const override {
        // When a system list exists only its lines are shown, otherwise the own list's.
        return system_ ? system_->skipped() : own_.skipped();
    }

  private:
    // The list that holds index, with index made local to it.
    const DeviceList* pick(uint32_t& index) const {
        // Example: with 2 own entries and 3 system ones, index 3 becomes system index 1. Past the
        // own entries with no system list gives nullptr; a system list checks its own range.
        if (index < own_.size()) return &own_;
        index -= own_.size();
        return system_ ? system_.get() : nullptr;
    }

    EntryList own_;
    std::unique_ptr<DeviceList> system_;
};

constexpr const char kIndexPathPrefix[] = "\\\\.\\USBIO_Device";

}  // namespace
}  // namespace detail

std::unique_ptr<DeviceList> createDeviceList(const Guid& interfaceClass) {
    // Without the service there is no list at all, not even of in-process devices.
    if (!detail::serviceAvailable()) return nullptr;
    detail::EntryList own;
    // In-process devices are listed only for the USBIO interface class.
    if (interfaceClass == kUsbioInterfaceClass) detail::listInProcess(own.entries);
    std::unique_ptr<DeviceList> system;
    if (detail::systemDevicesListed()) {
        system = detail::listSystemDevices(interfaceClass);
        // A failing system listing fails the whole list, in-process devices included.
        if (!system) return nullptr;
    }
    return std::make_unique<detail::CombinedList>(std::move(own), std::move(system));
}

uint32_t openPath(const std::string& path, std::unique_ptr<Handle>& handle, Clock* clock) {
    // Emptied first so that every failure leaves no handle.
    handle.reset();
    std::string devicePath;
    int which = detail::kDeviceHandle;
    // The pipe suffix is split off before the numbered form is checked, so
    // "\\.\USBIO_Device3\PIPE00" opens pipe 00 of device 3.
    detail::splitPipe(path, devicePath, which);

    const size_t prefixLength = sizeof detail::kIndexPathPrefix - 1;
    if (devicePath.compare(0, prefixLength, detail::kIndexPathPrefix) == 0) {
        std::string digits = devicePath.substr(prefixLength);
        // One to three decimal digits, so stoi gets 0 to 999 and cannot throw.
        if (digits.empty() || digits.size() > 3 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return kErrBadPath;
        // The number indexes a list made now, in the order createDeviceList gives callers. Its
        // detail path replaces devicePath, and which keeps the pipe.
        auto list = createDeviceList(kUsbioInterfaceClass);
        if (!list) return kErrServiceUnavailable;
        if (uint32_t rc =
                list->interfaceDetail(static_cast<uint32_t>(std::stoi(digits)), devicePath);
            rc != kOk)
            return rc;
    }
    // A path isInProcessPath accepts opens an in-process device; any other goes to the system
    // backend.
    if (detail::isInProcessPath(devicePath))
        return detail::openInProcess(devicePath, which, clock, handle);
    return detail::openSystem(devicePath, which, clock, handle);
}

}  // namespace platform::usb
