#pragma once
// A USB device that forwards to another (the emulated probe, in process or
// behind the socket backend) and counts what crosses the pipes.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/usb/device.h"

class CountingDevice : public platform::usb::UsbDevice {
  public:
    explicit CountingDevice(std::shared_ptr<platform::usb::UsbDevice> probe)
        : probe_(std::move(probe)) {}
    std::string description() const override { return probe_->description(); }
    bool packetWritten(int pipe, const uint8_t* data, size_t length) override {
        if (pipe == 1) ++commands;
        if (pipe == 2) ++bulk;
        return probe_->packetWritten(pipe, data, length);
    }
    bool nextPacket(int pipe, std::vector<uint8_t>& packet) override {
        const bool got = probe_->nextPacket(pipe, packet);
        if (got) ++replies;
        return got;
    }
    uint64_t commands = 0;
    uint64_t bulk = 0;
    uint64_t replies = 0;

  private:
    std::shared_ptr<platform::usb::UsbDevice> probe_;
};
