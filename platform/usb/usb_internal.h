#pragma once
// Shared between the USB backends; not for callers outside platform/usb.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/usb/device.h"
#include "platform/usb/usb.h"

namespace platform::usb::detail {

// What a device list knows of one interface index.
struct Entry {
    std::string path;
    std::string description;
    std::optional<std::string> friendlyName;
    uint32_t enumerationStatus = kOk;
    uint32_t detailStatus = kOk;
};

// Which handle of a device: the device itself or one of its pipes.
inline constexpr int kDeviceHandle = -1;

// Splits "<device path>\PIPE0n" (suffix case-insensitive) into path and pipe;
// a path without suffix gives kDeviceHandle.
void splitPipe(const std::string& path, std::string& devicePath, int& which);

// A handle whose read, write and ioControl checks and waits are common to
// every backend; a backend supplies the transfers.
class PacketHandle : public Handle {
  public:
    PacketHandle(int which, Clock* clock) : which_(which), clock_(clock) {}

    uint32_t write(const void* data, size_t length, size_t* written) final;
    uint32_t read(void* buffer, size_t capacity, size_t* got) final;
    uint32_t ioControl(uint32_t code, const void* in, size_t inLength, void* out,
                       size_t outCapacity, size_t* returned) final;
    void setTimeouts(uint32_t readMs, uint32_t writeConstantMs, uint32_t writeMultiplierMs) final;

  protected:
    // One packet if one is waiting, without waiting; *got = 0 otherwise.
    virtual uint32_t tryRead(void* buffer, size_t capacity, size_t* got) = 0;
    virtual uint32_t sendPacket(const uint8_t* data, size_t length) = 0;
    virtual uint32_t control(uint32_t code, const void* in, size_t inLength, void* out,
                             size_t outCapacity, size_t* returned) = 0;
    int which() const { return which_; }
    Clock& clock() const { return clock_ ? *clock_ : defaultClock(); }
    // The waits setTimeouts allows a request, in milliseconds.
    uint32_t readWaitMs() const;
    uint32_t writeWaitMs(size_t length) const;
    static uint32_t controlWaitMs() { return kDefaultAnswerMs; }

  private:
    int which_;
    Clock* clock_;
    uint32_t readMs_ = kDefaultAnswerMs;
    uint32_t writeConstantMs_ = kDefaultAnswerMs;
    uint32_t writeMultiplierMs_ = 0;
};

// The device side of an I/O control, the same in-process and in the socket
// server.
uint32_t serveIoctl(UsbDevice& device, uint32_t openCount, uint32_t code, const void* in,
                    size_t inLength, void* out, size_t outCapacity, size_t* returned);

// A device list over a snapshot of entries.
class EntryList final : public DeviceList {
  public:
    std::vector<Entry> entries;
    std::vector<std::string> skippedLines;

    uint32_t size() const override;
    uint32_t enumerateInterface(uint32_t index) const override;
    uint32_t interfaceDetail(uint32_t index, std::string& devicePath) const override;
    bool deviceProperty(uint32_t index, uint32_t property, char* buffer, size_t capacity,
                        size_t* required) const override;
    bool devicePropertyWide(uint32_t index, uint32_t property, char16_t* buffer,
                            size_t capacityUnits, size_t* requiredUnits) const override;
    const std::vector<std::string>& skipped() const override { return skippedLines; }

  private:
    const std::string* property(uint32_t index, uint32_t code) const;
};

// In-process devices, in plug order.
void listInProcess(std::vector<Entry>& entries);
bool systemDevicesListed();
bool serviceAvailable();
bool isInProcessPath(const std::string& devicePath);
uint32_t openInProcess(const std::string& devicePath, int which, Clock* clock,
                       std::unique_ptr<Handle>& handle);

// The system's devices of one interface class (one backend per platform);
// nullptr when the system cannot list them.
std::unique_ptr<DeviceList> listSystemDevices(const Guid& interfaceClass);
// devicePath names a device of the system; which as from splitPipe.
uint32_t openSystem(const std::string& devicePath, int which, Clock* clock,
                    std::unique_ptr<Handle>& handle);

}  // namespace platform::usb::detail
