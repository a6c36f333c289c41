#pragma once
// Devices for the USB tests.

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/time/clock.h"
#include "platform/usb/device.h"

namespace usbtest {

// Answers each packet written to pipe 1 or 2 with the pipe number followed
// by the packet, delayMs of clock time later (0: at once).
class EchoDevice : public platform::usb::UsbDevice {
  public:
    EchoDevice(std::string description, std::optional<std::string> friendly = std::nullopt)
        : description_(std::move(description)), friendly_(std::move(friendly)) {}

    std::string description() const override { return description_; }
    std::optional<std::string> friendlyName() const override { return friendly_; }
    uint32_t foreignHandles() const override { return foreign; }

    bool packetWritten(int pipe, const uint8_t* data, size_t length) override {
        if (refuseWrites) return false;
        std::vector<uint8_t> answer{static_cast<uint8_t>(pipe)};
        answer.insert(answer.end(), data, data + length);
        pending_.push_back({readyAt(), std::move(answer)});
        return true;
    }

    bool nextPacket(int, std::vector<uint8_t>& packet) override {
        if (pending_.empty() || readyAt() < pending_.front().first + delayMs) return false;
        packet = std::move(pending_.front().second);
        pending_.pop_front();
        return true;
    }

    platform::VirtualClock* clock = nullptr;
    uint32_t delayMs = 0;
    uint32_t foreign = 0;
    bool refuseWrites = false;

  private:
    uint64_t readyAt() const { return clock ? clock->nowMs() : 0; }

    std::string description_;
    std::optional<std::string> friendly_;
    std::deque<std::pair<uint64_t, std::vector<uint8_t>>> pending_;
};

// Answers like a probe: each command on pipe 1 at once with the pipe number
// followed by the command, dropping replies still unread. Commands starting
// with 'Q' get no reply; 'S' starts a stream, which gives 1, 2, 3... at each
// read until the next command; bulk data on pipe 2 is taken silently.
class ProbeLikeDevice : public platform::usb::UsbDevice {
  public:
    std::string description() const override { return "Tarnprobe like"; }
    bool answersEachCommandAtOnce() const override { return true; }

    bool packetWritten(int pipe, const uint8_t* data, size_t length) override {
        if (pipe != 1) return pipe == 2;
        reply_.clear();
        streamed_ = 0;
        streaming_ = length > 0 && data[0] == 'S';
        if (streaming_ || (length > 0 && data[0] == 'Q')) return true;
        reply_.push_back(1);
        reply_.insert(reply_.end(), data, data + length);
        return true;
    }

    bool nextPacket(int, std::vector<uint8_t>& packet) override {
        if (streaming_) {
            packet.assign(1, static_cast<uint8_t>(++streamed_));
            return true;
        }
        if (reply_.empty()) return false;
        packet = std::move(reply_);
        reply_.clear();
        return true;
    }

  private:
    std::vector<uint8_t> reply_;
    bool streaming_ = false;
    uint8_t streamed_ = 0;
};

}  // namespace usbtest
