#pragma once
// An emulated probe behind a tap on its wire: records what the updater sends
// and can pull the cable in the middle of the bulk data.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "emulator/probe.h"
#include "platform/time/clock.h"
#include "platform/usb/device.h"

namespace updater_test {

class ProbeTap final : public platform::usb::UsbDevice {
  public:
    explicit ProbeTap(std::shared_ptr<emulator::EmulatedProbe> probe) : probe_(std::move(probe)) {}

    std::string description() const override { return probe_->description(); }
    uint32_t foreignHandles() const override { return probe_->foreignHandles(); }
    bool packetWritten(int pipe, const uint8_t* data, size_t length) override {
        if (pipe == 2) {
            bulkSizes.push_back(length);
            if (cableCutAfterBulk >= 0 && bulkSizes.size() > size_t(cableCutAfterBulk))
                return false;
        } else if (length > 0) {
            commands.push_back(data[0]);
        }
        return probe_->packetWritten(pipe, data, length);
    }
    bool nextPacket(int pipe, std::vector<uint8_t>& packet) override {
        return probe_->nextPacket(pipe, packet);
    }

    size_t commandCount(uint8_t code) const {
        size_t n = 0;
        for (uint8_t c : commands) n += c == code;
        return n;
    }

    emulator::EmulatedProbe& probe() { return *probe_; }

    std::vector<uint8_t> commands;  // first byte of every command packet
    std::vector<size_t> bulkSizes;  // every bulk write, the failed one included
    int cableCutAfterBulk = -1;     // bulk writes that still get through (-1: all)

  private:
    std::shared_ptr<emulator::EmulatedProbe> probe_;
};

// Only the probes a test plugs in, each behind its tap, on a virtual clock.
class TappedProbes : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::usb::DeviceRegistry::instance().reset();
        platform::usb::DeviceRegistry::instance().setSystemDevicesListed(false);
    }
    void TearDown() override { platform::usb::DeviceRegistry::instance().reset(); }

    std::shared_ptr<ProbeTap> plug(const emulator::ProbeConfig& config) {
        auto tap = std::make_shared<ProbeTap>(emulator::EmulatedProbe::create(config, clock));
        platform::usb::DeviceRegistry::instance().plug(tap);
        return tap;
    }

    platform::VirtualClock clock;
};

}  // namespace updater_test
