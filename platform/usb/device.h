#pragma once
// The in-process side of USB: a device object (the emulated probe, or a test
// fake) and the registry it is plugged into.
//
// How a device is written and plugged in:
//   class MyProbe : public platform::usb::UsbDevice {
//       std::string description() const override { return "Tarnprobe USB debugger"; }
//       bool packetWritten(int pipe, const uint8_t* d, size_t n) override {
//           ...queue the answer...; return true; }
//       bool nextPacket(int pipe, std::vector<uint8_t>& p) override {
//           if (queue empty) return false; p = front; pop; return true; }
//   };
//   auto probe = std::make_shared<MyProbe>();
//   int id = platform::usb::DeviceRegistry::instance().plug(probe);
//   ... createDeviceList / openPath find it like any other device ...
//   platform::usb::DeviceRegistry::instance().unplug(id);
//
// The registry serialises calls into one device, so a device needs no lock of
// its own for these calls. It never calls a device while the caller sleeps:
// a device that runs on a VirtualClock answers from its clock listener or at
// once inside packetWritten.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/usb/usb.h"

namespace platform::usb {

class UsbDevice {
  public:
    virtual ~UsbDevice() = default;

    // Device description property (code 0).
    virtual std::string description() const = 0;

    // Friendly-name property (code 12); most devices have none.
    virtual std::optional<std::string> friendlyName() const { return std::nullopt; }

    // Answer of the driver-version control code.
    virtual std::string driverVersion() const { return "2.41"; }

    // A packet was written to pipe 1 or 2. Returning false makes the write
    // fail (for example a device that dropped off the bus).
    virtual bool packetWritten(int pipe, const uint8_t* data, size_t length) = 0;

    // The next packet waiting on pipe 0, if any. Called for every read.
    virtual bool nextPacket(int pipe, std::vector<uint8_t>& packet) = 0;

    // True for a device that makes each reply while it handles the command
    // packet the reply answers, and that drops replies still unread when the
    // next command comes (a probe does). A server in another process may
    // then send the reply the moment the command is handled, instead of
    // waiting for the read that asks for it.
    virtual bool answersEachCommandAtOnce() const { return false; }

    // Power state D0..D3 as 0..3.
    virtual uint8_t powerState() const { return powerState_; }
    virtual void setPowerState(uint8_t state) { powerState_ = state; }

    // Handles some other program holds on this device; added to the open
    // count, so a test or the emulator can play a probe held elsewhere.
    virtual uint32_t foreignHandles() const { return 0; }

  private:
    uint8_t powerState_ = 0;
};

// Faults a test asks for when it plugs a device in.
struct PlugFaults {
    bool enumerationFails = false;  // its index fails to enumerate
    bool detailFails = false;       // its detail record cannot be read
};

// Process-wide list of in-process devices.
class DeviceRegistry {
  public:
    static DeviceRegistry& instance();

    // Adds a device at the end of the list; returns its id for unplug.
    int plug(std::shared_ptr<UsbDevice> device, PlugFaults faults = {});
    // Open handles keep working until closed, but reads and writes fail.
    void unplug(int id);

    // Handles open on the device through this process (device + pipes).
    uint32_t openHandles(int id) const;

    // When false, createDeviceList answers nullptr (no device list service).
    void setServiceAvailable(bool available);

    // When false, the system's devices are not listed (tests and programs
    // that want only their own in-process devices).
    void setSystemDevicesListed(bool listed);

    // Unplugs everything and restores the defaults.
    void reset();

    struct Impl;
    Impl& impl() { return *impl_; }

    // Only the process's own registry is made (see program_services.h).
    struct Token {};
    explicit DeviceRegistry(Token);

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::usb
