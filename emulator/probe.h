#pragma once
// The emulated TARN2 probe as a USB device. Plug it into the in-process
// registry (tests, the consoles' embedded probe) or serve it to other
// processes with platform::usb::SocketDeviceServer (tarn-emu).
//
//   platform::VirtualClock clock;
//   auto probe = emulator::EmulatedProbe::create(emulator::ProbeConfig{}, clock);
//   int id = probe->plug();
//   ... the driver finds "Tarnprobe" and talks to it ...
//   probe->withChip([](emulator::Chip& chip) { return chip.pc(); });
//
// On a VirtualClock the CPU runs from the clock's listener: each virtual
// millisecond executes instructionsPerMs instructions while it runs. On any
// other clock it catches up on the time passed whenever it is called, or when
// its server loop calls pump().

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "emulator/probe_config.h"
#include "emulator/probe_engine.h"
#include "platform/time/clock.h"
#include "platform/usb/device.h"

namespace emulator {

class EmulatedProbe final : public platform::usb::UsbDevice,
                            public std::enable_shared_from_this<EmulatedProbe> {
  public:
    // nullptr and a message in *error when the preload program cannot be read.
    static std::shared_ptr<EmulatedProbe> create(ProbeConfig config, platform::Clock& clock,
                                                 std::string* error = nullptr);
    ~EmulatedProbe() override;

    // Into the process-wide registry, which keeps the probe alive until unplug().
    int plug();
    void unplug();

    // UsbDevice
    std::string description() const override;
    bool packetWritten(int pipe, const uint8_t* data, size_t length) override;
    bool nextPacket(int pipe, std::vector<uint8_t>& packet) override;
    bool answersEachCommandAtOnce() const override { return true; }
    uint32_t foreignHandles() const override;

    // Runs the CPU for the real time passed since the last call.
    void pump();

    // Access for hosts and tests, under the probe's lock.
    template <typename F>
    auto withChip(F&& f) {
        std::lock_guard<std::mutex> lock(mutex_);
        return f(engine_.chip());
    }
    uint32_t pc();
    bool running();
    std::vector<uint8_t> readCode(uint32_t address, size_t n);
    std::vector<uint8_t> readXdata(uint32_t address, size_t n);
    void writeXdata(uint32_t address, const std::vector<uint8_t>& bytes);
    std::string firmwareVersion();
    uint8_t ioVoltage();
    void setLogger(std::function<void(const std::string&)> logger);

    // UART 0 of the chip, when the peripheral library is behind the IP. The
    // output function runs under the probe's lock on whichever thread runs
    // the chip, so it must not call back into the probe.
    void setSerialOutput(std::function<void(uint8_t)> output);
    // Queues characters for the chip's UART; false without the library.
    bool serialInput(const std::string& bytes);
    // How the chip came up: with the peripheral library or without (and why).
    std::string peripheralNote();

  private:
    EmulatedProbe(ProbeConfig config, platform::Clock& clock);
    void catchUpLocked();

    mutable std::mutex mutex_;
    ProbeEngine engine_;
    platform::Clock& clock_;
    platform::VirtualClock* virtualClock_;
    int listener_ = 0;
    int plugId_ = -1;
    uint32_t lastTick_;
};

}  // namespace emulator
