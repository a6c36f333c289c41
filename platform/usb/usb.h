#pragma once
// USB probe access as the debug driver and the firmware updater see it: a
// device list for one interface class, device properties, and handles for a
// device and its pipes.
//
// How a caller uses it:
//   auto list = platform::usb::createDeviceList(platform::usb::kUsbioInterfaceClass);
//   if (!list) ...                                  // device service missing
//   for (uint32_t i = 0; i < 127; ++i) {
//       if (list->enumerateInterface(i) != kOk) continue;   // index skipped
//       char text[256];
//       if (list->deviceProperty(i, kPropertyFriendlyName, text, sizeof text)) continue;
//       if (!list->deviceProperty(i, kPropertyDeviceDescription, text, sizeof text)) continue;
//       if (strstr(text, "Tarnprobe")) ... found index i
//   }
//   std::string path;
//   list->interfaceDetail(i, path);                  // the device path
//   std::unique_ptr<Handle> dev, in, out, bulk;
//   openPath(path, dev);                              // device handle, for ioControl
//   openPath(path + kPipeSuffix[0], in);              // pipe 00: replies, read
//   openPath(path + kPipeSuffix[1], out);             // pipe 01: commands, written
//   openPath(path + kPipeSuffix[2], bulk);            // pipe 02: bulk data, written
//   out->write(cmd, n, &written);                     // ok only when all n went out
//   in->read(buf, sizeof buf, &got);                  // one packet, or 0 after 1 ms
//   dev->ioControl(kIoctlOpenCount, nullptr, 0, &count, 4, &returned);
// Closing a handle is destroying it.
//
// Devices come from two places, listed in this order: in-process devices
// plugged into the registry (platform/usb/device.h) and the system's devices:
// on Windows those of the USBIO driver, elsewhere device folders served by
// another process (platform/usb/socket_server.h).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/time/clock.h"

namespace platform::usb {

struct Guid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};

inline bool operator==(const Guid& a, const Guid& b) {
    if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.data4[i] != b.data4[i]) return false;
    return true;
}

// {37538C66-9584-42D3-9632-EBAD0A230D13}, the USB driver's interface class.
inline constexpr Guid kUsbioInterfaceClass{
    0x37538C66, 0x9584, 0x42D3, {0x96, 0x32, 0xEB, 0xAD, 0x0A, 0x23, 0x0D, 0x13}};

// Status codes, Windows style. 0 is success.
inline constexpr uint32_t kOk = 0;
inline constexpr uint32_t kErrNoMemory = 0xE0000100;
inline constexpr uint32_t kErrZeroDetailSize = 0xE0001000;
inline constexpr uint32_t kErrPipeOpenFailed = 0xE0001100;
inline constexpr uint32_t kErrAlreadyOpen = 0xE0001101;
inline constexpr uint32_t kErrDeviceUnavailable = 0xE0001102;
inline constexpr uint32_t kErrEnumerationFailed = 0xE0001103;
inline constexpr uint32_t kErrNoSuchInterface = 0xE0001104;
inline constexpr uint32_t kErrInvalidParameter = 0xE0001105;
inline constexpr uint32_t kErrServiceUnavailable = 0xE0001106;
inline constexpr uint32_t kErrWriteFailed = 0xE0001107;
inline constexpr uint32_t kErrBadPath = 0xE0001108;
inline constexpr uint32_t kErrIoctlNotSupported = 0xE0001109;
inline constexpr uint32_t kErrBufferTooSmall = 0xE000110A;
inline constexpr uint32_t kErrPacketTooLarge = 0xE000110B;
inline constexpr uint32_t kErrWrongDirection = 0xE000110C;
inline constexpr uint32_t kErrDetailFailed = 0xE000110D;
inline constexpr uint32_t kErrFolderNotPrivate = 0xE000110E;

struct ErrorInfo {
    uint32_t code;
    const char* name;
    const char* text;
};

inline constexpr ErrorInfo kErrors[] = {
    {kOk, "OK", "success"},
    {kErrNoMemory, "NO_MEMORY", "out of memory"},
    {kErrZeroDetailSize, "ZERO_DETAIL_SIZE", "the interface detail record has zero size"},
    {kErrPipeOpenFailed, "PIPE_OPEN_FAILED", "a pipe of the device could not be opened"},
    {kErrAlreadyOpen, "ALREADY_OPEN", "this program already has that device or pipe open"},
    {kErrDeviceUnavailable, "DEVICE_UNAVAILABLE", "the device does not answer or is gone"},
    {kErrEnumerationFailed, "ENUMERATION_FAILED", "the interface could not be enumerated"},
    {kErrNoSuchInterface, "NO_SUCH_INTERFACE", "no interface at that index"},
    {kErrInvalidParameter, "INVALID_PARAMETER", "no device list or no interface class"},
    {kErrServiceUnavailable, "SERVICE_UNAVAILABLE", "the device list service is not available"},
    {kErrWriteFailed, "WRITE_FAILED", "not every byte was written"},
    {kErrBadPath, "BAD_PATH", "not a device or pipe path"},
    {kErrIoctlNotSupported, "IOCTL_NOT_SUPPORTED", "the control code is not supported"},
    {kErrBufferTooSmall, "BUFFER_TOO_SMALL", "the buffer is too small"},
    {kErrPacketTooLarge, "PACKET_TOO_LARGE", "the packet is larger than a pipe carries"},
    {kErrWrongDirection, "WRONG_DIRECTION", "that pipe cannot be read or written that way"},
    {kErrDetailFailed, "DETAIL_FAILED", "the interface detail record could not be read"},
    {kErrFolderNotPrivate, "FOLDER_NOT_PRIVATE",
     "the device folder belongs to another user or others may write to it"},
};

// Short text for a status code ("unknown error" for codes not in the table).
const char* errorText(uint32_t code);

// Device registry properties.
inline constexpr uint32_t kPropertyDeviceDescription = 0;
inline constexpr uint32_t kPropertyFriendlyName = 12;

// Device I/O control codes.
inline constexpr uint32_t kIoctlOpenCount = 0x0022000C;      // out: uint32_t
inline constexpr uint32_t kIoctlDriverVersion = 0x00220010;  // out: text, zero-terminated
inline constexpr uint32_t kIoctlGetPowerState = 0x80942060;  // out: 1 byte, 0..3 = D0..D3
inline constexpr uint32_t kIoctlSetPowerState = 0x8094205C;  // in: 1 byte

// Pipe N of a device is the device path followed by kPipeSuffix[N].
inline constexpr int kPipeCount = 3;
inline constexpr const char* kPipeSuffix[kPipeCount] = {"\\PIPE00", "\\PIPE01", "\\PIPE02"};
inline constexpr int kReadPipe = 0;  // pipe 00 is read; 01 and 02 are written

// Largest packet one read or write carries.
inline constexpr size_t kMaxPacket = 65536;

// How long a read waits for a packet before it returns 0 bytes.
inline constexpr uint32_t kReadTimeoutMs = 1;

// A snapshot of the devices with one interface class.
class DeviceList {
  public:
    virtual ~DeviceList() = default;

    // Number of interface indices in the list (indices that fail to
    // enumerate included).
    virtual uint32_t size() const = 0;

    // kOk, kErrNoSuchInterface past the end, or the index's own failure.
    [[nodiscard]] virtual uint32_t enumerateInterface(uint32_t index) const = 0;

    // The device path of an interface (the text of its detail record).
    [[nodiscard]] virtual uint32_t interfaceDetail(uint32_t index,
                                                   std::string& devicePath) const = 0;

    // Copies a property into the caller's buffer, zero-terminated. False when
    // the device has no such property or the buffer is too small; *required
    // (if given) then holds the bytes the text needs with its terminator.
    virtual bool deviceProperty(uint32_t index, uint32_t property, char* buffer, size_t capacity,
                                size_t* required = nullptr) const = 0;

    // The same as UTF-16 units, as a wide-character caller receives it.
    virtual bool devicePropertyWide(uint32_t index, uint32_t property, char16_t* buffer,
                                    size_t capacityUnits,
                                    size_t* requiredUnits = nullptr) const = 0;

    // Device folders passed over while the list was made, one clear line each
    // (for example a folder whose sockets are missing).
    virtual const std::vector<std::string>& skipped() const = 0;
};

// The devices of that class now present; nullptr when the device list
// service is unavailable (see DeviceRegistry::setServiceAvailable).
std::unique_ptr<DeviceList> createDeviceList(const Guid& interfaceClass);

// An open device or pipe.
class Handle {
  public:
    virtual ~Handle() = default;

    // Pipes 01 and 02 only. kOk only when all bytes went out.
    [[nodiscard]] virtual uint32_t write(const void* data, size_t length, size_t* written) = 0;

    // Pipe 00 only. One packet (cut to capacity), or *got = 0 when none came
    // within kReadTimeoutMs; the wait is a sleep on the handle's clock, so on
    // a VirtualClock it advances virtual time.
    [[nodiscard]] virtual uint32_t read(void* buffer, size_t capacity, size_t* got) = 0;

    // Device handle only.
    [[nodiscard]] virtual uint32_t ioControl(uint32_t code, const void* in, size_t inLength,
                                             void* out, size_t outCapacity, size_t* returned) = 0;

    // How long a request may wait for the device: a read readMs, a write
    // writeConstantMs + writeMultiplierMs per byte (at most
    // kDefaultAnswerMs), a close as long as a one-byte write; never below
    // kLeastAnswerMs. Without a call a handle waits kDefaultAnswerMs.
    // Served by a device in another process, a request that ran out leaves
    // the handle unusable (its answer would come after the next request's).
    // A system handle on Windows cancels a write or control request that ran
    // out; its reads keep the pipe's own time-out (kReadTimeoutMs), a late
    // packet going to the next read. In-process handles ignore this.
    virtual void setTimeouts(uint32_t readMs, uint32_t writeConstantMs,
                             uint32_t writeMultiplierMs) = 0;
};

inline constexpr uint32_t kDefaultAnswerMs = 5000;
inline constexpr uint32_t kLeastAnswerMs = 250;

// Opens a device path, or a device path followed by a pipe suffix. Also
// accepts "\\.\USBIO_Device<n>" for the n-th device of the current list.
// One program holds each of a device's four handles once: a second open of
// the same one gives kErrAlreadyOpen until the first is closed. Other
// programs may open the device too; the open-count control code counts them.
// clock: the clock reads wait on; nullptr means defaultClock() at each read.
[[nodiscard]] uint32_t openPath(const std::string& path, std::unique_ptr<Handle>& handle,
                                Clock* clock = nullptr);

// Where the system's devices come from, one line for a listing tool.
std::string systemDeviceSource();

// For a "no probe found" message: where the list looked and every device
// folder it passed over, with the reason (lines joined by '\n').
std::string searchReport(const DeviceList& list);

}  // namespace platform::usb
