#pragma once
// The updater's own USB access to a TARN probe, on the platform's device
// list and handles: one object per open attempt, freed at the end of each
// pass of an update.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/time/clock.h"
#include "platform/usb/usb.h"

namespace vendrik {

// One entry per probe found when several are attached.
struct TARNDeviceInfoType {
    bool isConnected = false;
    bool isUsed = false;
    std::string firmwareVer;  // the four-character version
};

// Description text a probe's device carries.
inline constexpr char kProbeDescription[] = "Tarnprobe";
// Interface indices looked at when the list is made.
inline constexpr uint32_t kMaxInterfaces = 128;
inline constexpr size_t kDescriptionBuffer = 256;

// Time-outs set on every handle at open, in ms (read interval, read
// multiplier, read constant, write multiplier, write constant); the handles
// apply the read constant and the write pair (see Handle::setTimeouts).
struct CommTimeouts {
    uint32_t readInterval = 1;
    uint32_t readMultiplier = 1;
    uint32_t readConstant = 1;
    uint32_t writeMultiplier = 1;
    uint32_t writeConstant = 1;
};

using DeviceList = std::unique_ptr<platform::usb::DeviceList>;

class TUsbIo {
  public:
    // clock: what reads wait on.
    explicit TUsbIo(platform::Clock& clock);
    ~TUsbIo();
    TUsbIo(const TUsbIo&) = delete;
    TUsbIo& operator=(const TUsbIo&) = delete;

    // The devices present with that interface; nullptr when the list service fails.
    static DeviceList CreateDeviceList(const platform::usb::Guid& interfaceGuid);
    static void DestroyDeviceList(DeviceList& deviceList);
    // The indices of the probes in the list, in order.
    static void MakeDeviceList(const platform::usb::DeviceList* deviceList,
                               std::vector<uint32_t>& tbl);

    // Only while no pipe is open: true when pipes 00 and 01 opened.
    bool Open(uint32_t deviceNumber, const platform::usb::DeviceList* deviceList,
              const platform::usb::Guid& interfaceGuid);
    void Close();     // handles and detail record
    void Realease();  // handles only

    uint16_t Ep2Send(const uint8_t* data, uint16_t size);  // pipe 01
    uint16_t Ep3Send(const uint8_t* data, uint16_t size);  // pipe 02
    size_t Ep1Receive(uint8_t* data, size_t bufferSize);   // pipe 00, 0 when nothing came

    // Another program holds the probe open.
    bool isUsed();
    bool getDriverVersion(std::string& ver);
    // The open probe's device path, or nullptr.
    const char* GetDevicePathName() const;
    uint32_t GetDevicePowerState(uint8_t& state);
    uint32_t SetDevicePowerState(uint8_t state);
    // A device control on the device handle, one at a time; 0 or an error code.
    uint32_t IoctlSync(uint32_t code, const void* in, size_t inLength, void* out,
                       size_t outCapacity, size_t* returned);

    const CommTimeouts& timeouts() const { return timeouts_; }

  private:
    void closeHandles();
    uint16_t send(platform::usb::Handle* pipe, const uint8_t* data, uint16_t size);

    platform::Clock& clock_;
    std::unique_ptr<platform::usb::Handle> device_;
    std::unique_ptr<platform::usb::Handle> Ep1FileHandle;  // pipe 00, read
    std::unique_ptr<platform::usb::Handle> Ep2FileHandle;  // pipe 01, written
    std::unique_ptr<platform::usb::Handle> Ep3FileHandle;  // pipe 02, written
    std::mutex criticalSection_;
    std::unique_ptr<std::string> mDevDetail;  // device path of the open probe
    CommTimeouts timeouts_;
};

}  // namespace vendrik
