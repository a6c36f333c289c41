// The system's devices on Windows: the USBIO driver's device interfaces,
// found through SetupAPI and opened as files, with overlapped reads so that a
// read can give up after its time-out without losing a late packet.

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX  // the C++ library may have set it
#define NOMINMAX
#endif
#include <windows.h>
// windows.h first: setupapi.h builds on its types.
#include <setupapi.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <vector>

#include "platform/usb/usb_internal.h"
#include "platform/usb/usbio_windows.h"

namespace platform::usb {

std::string systemDeviceSource() {
    return "USBIO driver devices of interface class {37538C66-9584-42D3-9632-EBAD0A230D13}";
}

namespace detail {

namespace {

struct ErrorMapping {
    DWORD system;
    uint32_t code;
};

constexpr ErrorMapping kErrorMap[] = {
    {ERROR_FILE_NOT_FOUND, kErrDeviceUnavailable},
    {ERROR_PATH_NOT_FOUND, kErrDeviceUnavailable},
    {ERROR_GEN_FAILURE, kErrDeviceUnavailable},
    {ERROR_DEV_NOT_EXIST, kErrDeviceUnavailable},
    {ERROR_DEVICE_NOT_CONNECTED, kErrDeviceUnavailable},
    {ERROR_SEM_TIMEOUT, kErrDeviceUnavailable},
    {ERROR_OPERATION_ABORTED, kErrDeviceUnavailable},
    {ERROR_SHARING_VIOLATION, kErrAlreadyOpen},
    {ERROR_BUSY, kErrAlreadyOpen},
    {ERROR_NOT_ENOUGH_MEMORY, kErrNoMemory},
    {ERROR_OUTOFMEMORY, kErrNoMemory},
    {ERROR_NO_SYSTEM_RESOURCES, kErrNoMemory},
    {ERROR_INSUFFICIENT_BUFFER, kErrBufferTooSmall},
    {ERROR_MORE_DATA, kErrBufferTooSmall},
    {ERROR_INVALID_FUNCTION, kErrIoctlNotSupported},
    {ERROR_NOT_SUPPORTED, kErrIoctlNotSupported},
    {ERROR_INVALID_PARAMETER, kErrInvalidParameter},
    {ERROR_NO_MORE_ITEMS, kErrNoSuchInterface},
    {ERROR_INVALID_NAME, kErrBadPath},
    {ERROR_BAD_PATHNAME, kErrBadPath},
};

// The USBIO driver reports its own failures as customer codes 0xE000xxxx.
constexpr uint32_t kDriverCodeMask = 0xFFFF0000;
constexpr uint32_t kDriverCodeBase = 0xE0000000;

// Interface indices a list looks at; SetupAPI has no count of its own.
constexpr uint32_t kMaxInterfaces = 1024;

// Access and sharing of each handle: the device may be shared, so that the
// open-count control code can see other programs; a pipe is read or written
// by one program at a time.
constexpr DWORD kShareModes[1 + kPipeCount] = {
    FILE_SHARE_READ | FILE_SHARE_WRITE,  // device
    FILE_SHARE_READ,                     // pipe 00, replies
    FILE_SHARE_WRITE,                    // pipe 01, commands
    FILE_SHARE_WRITE,                    // pipe 02, bulk data
};

static_assert(kPropertyDeviceDescription == SPDRP_DEVICEDESC);
static_assert(kPropertyFriendlyName == SPDRP_FRIENDLYNAME);
static_assert(sizeof(wchar_t) == sizeof(char16_t));

constexpr const char kLocalPrefix[] = "\\\\.\\";
constexpr const char kRawPrefix[] = "\\\\?\\";

uint32_t lastError(uint32_t fallback) {
    return mapSystemError(GetLastError(), fallback);
}

GUID toGuid(const Guid& g) {
    GUID out;
    out.Data1 = g.data1;
    out.Data2 = g.data2;
    out.Data3 = g.data3;
    std::memcpy(out.Data4, g.data4, sizeof out.Data4);
    return out;
}

// A registry text property read in two calls (size, then data) into a
// scratch buffer, then copied to the caller's buffer only when it fits with
// its terminator: registry data need not end in one.
template <typename Char, typename Query>
bool copyRegistryText(Query query, Char* buffer, size_t capacity, size_t* required) {
    DWORD type = 0;
    DWORD needBytes = 0;
    std::vector<Char> text;
    for (int attempt = 0; attempt < 2; ++attempt) {
        text.resize((needBytes + sizeof(Char) - 1) / sizeof(Char) + 1);
        DWORD haveBytes = static_cast<DWORD>((text.size() - 1) * sizeof(Char));
        if (query(reinterpret_cast<BYTE*>(text.data()), haveBytes, &type, &needBytes)) {
            text.resize(std::min<size_t>(needBytes, haveBytes) / sizeof(Char));
            break;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return false;  // no such property
        if (attempt == 1) return false;  // it grew in between: give up
    }
    if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
    size_t length = std::find(text.begin(), text.end(), Char(0)) - text.begin();
    if (required) *required = length + 1;
    if (!buffer || capacity < length + 1) return false;
    std::copy(text.begin(), text.begin() + length, buffer);
    buffer[length] = 0;
    return true;
}

class SetupApiList final : public DeviceList {
  public:
    SetupApiList(HDEVINFO set, const Guid& interfaceClass)
        : set_(set), class_(toGuid(interfaceClass)) {
        SP_DEVICE_INTERFACE_DATA data;
        while (size_ < kMaxInterfaces && enumerate(size_, data) != kErrNoSuchInterface) ++size_;
    }
    ~SetupApiList() override { SetupDiDestroyDeviceInfoList(set_); }
    SetupApiList(const SetupApiList&) = delete;
    SetupApiList& operator=(const SetupApiList&) = delete;

    uint32_t size() const override { return size_; }

    uint32_t enumerateInterface(uint32_t index) const override {
        SP_DEVICE_INTERFACE_DATA data;
        return enumerate(index, data);
    }

    uint32_t interfaceDetail(uint32_t index, std::string& devicePath) const override {
        return detail(index, &devicePath, nullptr);
    }

    bool deviceProperty(uint32_t index, uint32_t property, char* buffer, size_t capacity,
                        size_t* required) const override {
        return readProperty(SetupDiGetDeviceRegistryPropertyA, index, property, buffer, capacity,
                            required);
    }

    bool devicePropertyWide(uint32_t index, uint32_t property, char16_t* buffer, size_t capacity,
                            size_t* required) const override {
        return readProperty(SetupDiGetDeviceRegistryPropertyW, index, property, buffer, capacity,
                            required);
    }

    const std::vector<std::string>& skipped() const override { return skipped_; }

  private:
    uint32_t enumerate(uint32_t index, SP_DEVICE_INTERFACE_DATA& data) const {
        data = {};
        data.cbSize = sizeof data;
        GUID interfaceClass = class_;
        if (SetupDiEnumDeviceInterfaces(set_, nullptr, &interfaceClass, index, &data)) return kOk;
        return lastError(kErrEnumerationFailed);
    }

    // get: the narrow or the wide SetupAPI call.
    template <typename Get, typename Char>
    bool readProperty(Get get, uint32_t index, uint32_t property, Char* buffer, size_t capacity,
                      size_t* required) const {
        SP_DEVINFO_DATA info;
        if (detail(index, nullptr, &info) != kOk) return false;
        auto query = [&](BYTE* out, DWORD bytes, DWORD* type, DWORD* need) {
            return get(set_, &info, property, type, out, bytes, need);
        };
        return copyRegistryText(query, buffer, capacity, required);
    }

    // The detail record, asked for its size first.
    uint32_t detail(uint32_t index, std::string* devicePath, SP_DEVINFO_DATA* info) const {
        SP_DEVICE_INTERFACE_DATA data;
        if (uint32_t rc = enumerate(index, data); rc != kOk) return rc;
        DWORD size = 0;
        if (!SetupDiGetDeviceInterfaceDetailA(set_, &data, nullptr, 0, &size, nullptr) &&
            GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            return lastError(kErrDetailFailed);
        if (size == 0) return kErrZeroDetailSize;
        // DWORD units keep the record aligned; it is at least its fixed part.
        size = std::max<DWORD>(size, sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A));
        std::unique_ptr<DWORD[]> storage(new (std::nothrow) DWORD[size / sizeof(DWORD) + 1]);
        if (!storage) return kErrNoMemory;
        auto* record = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(storage.get());
        record->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        SP_DEVINFO_DATA device = {};
        device.cbSize = sizeof device;
        if (!SetupDiGetDeviceInterfaceDetailA(set_, &data, record, size, nullptr, &device))
            return lastError(kErrDetailFailed);
        if (devicePath) {
            size_t room = size - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
            devicePath->assign(record->DevicePath, strnlen(record->DevicePath, room));
        }
        if (info) *info = device;
        return kOk;
    }

    HDEVINFO set_;
    GUID class_;
    uint32_t size_ = 0;
    std::vector<std::string> skipped_;
};

// Handles this program holds, by lower-case path: a second open of one is
// refused here, whatever sharing the driver allows.
class OpenPaths {
  public:
    bool claim(const std::string& key) {
        std::lock_guard<std::mutex> lock(mutex_);
        return paths_.insert(key).second;
    }
    void release(const std::string& key) {
        std::lock_guard<std::mutex> lock(mutex_);
        paths_.erase(key);
    }

  private:
    std::mutex mutex_;
    std::set<std::string> paths_;
};

OpenPaths& openPaths() {
    static OpenPaths paths;
    return paths;
}

class UsbioHandle final : public PacketHandle {
  public:
    UsbioHandle(HANDLE file, HANDLE readEvent, HANDLE ioEvent, std::string key, int which,
                Clock* clock)
        : PacketHandle(which, clock),
          file_(file),
          readEvent_(readEvent),
          ioEvent_(ioEvent),
          key_(std::move(key)) {}

    ~UsbioHandle() override {
        if (readPending_) {
            // The read may have been started on another thread: cancel that
            // very request, and wait until the system is done with its buffer.
            CancelIoEx(file_, &read_);
            DWORD n = 0;
            GetOverlappedResult(file_, &read_, &n, TRUE);
        }
        CloseHandle(file_);
        CloseHandle(readEvent_);
        CloseHandle(ioEvent_);
        openPaths().release(key_);
    }
    UsbioHandle(const UsbioHandle&) = delete;
    UsbioHandle& operator=(const UsbioHandle&) = delete;

  protected:
    // One read is kept pending across calls: a packet that comes after the
    // caller's time-out is delivered by the next read, not lost.
    uint32_t tryRead(void* buffer, size_t capacity, size_t* got) override {
        if (!readPending_) {
            inbox_.resize(std::clamp<size_t>(capacity, 1, kMaxPacket));
            read_ = {};
            read_.hEvent = readEvent_;
            if (!ReadFile(file_, inbox_.data(), static_cast<DWORD>(inbox_.size()), nullptr,
                          &read_) &&
                GetLastError() != ERROR_IO_PENDING)
                return lastError(kErrDeviceUnavailable);
            readPending_ = true;
        }
        DWORD n = 0;
        if (!GetOverlappedResult(file_, &read_, &n, FALSE)) {
            if (GetLastError() == ERROR_IO_INCOMPLETE) return kOk;
            readPending_ = false;
            return lastError(kErrDeviceUnavailable);
        }
        readPending_ = false;
        // A buffer shorter than the packet gets its start, as the in-process
        // devices do.
        size_t copied = std::min<size_t>(n, capacity);
        if (copied) std::memcpy(buffer, inbox_.data(), copied);
        *got = copied;
        return kOk;
    }

    uint32_t sendPacket(const uint8_t* data, size_t length) override {
        OVERLAPPED request = {};
        request.hEvent = ioEvent_;
        bool started = WriteFile(file_, data, static_cast<DWORD>(length), nullptr, &request) ||
                       GetLastError() == ERROR_IO_PENDING;
        if (!started) return lastError(kErrWriteFailed);
        DWORD n = 0;
        if (uint32_t rc = finish(request, writeWaitMs(length), n, kErrWriteFailed); rc != kOk)
            return rc;
        return n == length ? kOk : kErrWriteFailed;
    }

    uint32_t control(uint32_t code, const void* in, size_t inLength, void* out, size_t outCapacity,
                     size_t* returned) override {
        // Only the codes this service knows reach the driver.
        if (code != kIoctlOpenCount && code != kIoctlDriverVersion && code != kIoctlGetPowerState &&
            code != kIoctlSetPowerState)
            return kErrIoctlNotSupported;
        if (inLength > kMaxPacket || outCapacity > kMaxPacket) return kErrBufferTooSmall;
        OVERLAPPED request = {};
        request.hEvent = ioEvent_;
        bool started =
            DeviceIoControl(file_, code, const_cast<void*>(in), static_cast<DWORD>(inLength), out,
                            static_cast<DWORD>(outCapacity), nullptr, &request) ||
            GetLastError() == ERROR_IO_PENDING;
        if (!started) return lastError(kErrDeviceUnavailable);
        DWORD n = 0;
        uint32_t rc = finish(request, controlWaitMs(), n, kErrDeviceUnavailable);
        if (rc == kOk && returned) *returned = n;
        return rc;
    }

  private:
    // Waits for a started request, cancelling it after waitMs: a stalled
    // pipe must not hold the caller longer than its time-out.
    uint32_t finish(OVERLAPPED& request, uint32_t waitMs, DWORD& n, uint32_t fallback) {
        if (!completes(request.hEvent, waitMs)) CancelIoEx(file_, &request);
        if (!GetOverlappedResult(file_, &request, &n, TRUE)) return lastError(fallback);
        return kOk;
    }

    // The time-out passes on the session's clock (a test's is virtual).
    bool completes(HANDLE event, uint32_t waitMs) {
        return clock().waitFor(
            [event](uint32_t blockMs) {
                return WaitForSingleObject(event, blockMs) == WAIT_OBJECT_0;
            },
            waitMs);
    }

    HANDLE file_;
    HANDLE readEvent_;
    HANDLE ioEvent_;
    std::string key_;
    OVERLAPPED read_ = {};
    bool readPending_ = false;
    std::vector<uint8_t> inbox_;
};

}  // namespace

uint32_t mapSystemError(uint32_t systemError, uint32_t fallback) {
    if ((systemError & kDriverCodeMask) == kDriverCodeBase) return systemError;
    for (const auto& m : kErrorMap)
        if (m.system == systemError) return m.code;
    return fallback;
}

bool isDevicePath(const std::string& path) {
    const size_t prefix = sizeof kLocalPrefix - 1;
    return path.size() > prefix &&
           (path.compare(0, prefix, kLocalPrefix) == 0 || path.compare(0, prefix, kRawPrefix) == 0);
}

std::unique_ptr<DeviceList> listSystemDevices(const Guid& interfaceClass) {
    GUID cls = toGuid(interfaceClass);
    HDEVINFO set =
        SetupDiGetClassDevsA(&cls, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<SetupApiList>(set, interfaceClass);
}

uint32_t openSystem(const std::string& devicePath, int which, Clock* clock,
                    std::unique_ptr<Handle>& handle) {
    if (!isDevicePath(devicePath)) return kErrBadPath;
    std::string path = which == kDeviceHandle ? devicePath : devicePath + kPipeSuffix[which];
    std::string key = path;
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!openPaths().claim(key)) return kErrAlreadyOpen;

    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareModes[which + 1],
                              nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        uint32_t rc = lastError(kErrDeviceUnavailable);
        openPaths().release(key);
        return rc;
    }
    HANDLE readEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE ioEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!readEvent || !ioEvent) {
        if (readEvent) CloseHandle(readEvent);
        if (ioEvent) CloseHandle(ioEvent);
        CloseHandle(file);
        openPaths().release(key);
        return kErrNoMemory;
    }
    handle = std::make_unique<UsbioHandle>(file, readEvent, ioEvent, key, which, clock);
    return kOk;
}

}  // namespace detail
}  // namespace platform::usb
