#pragma once
// A probe that answers from a test's script: each command packet on pipe 1
// goes to a handler that returns the replies and when they become readable.
// Every packet written is recorded.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/time/clock.h"
#include "platform/usb/device.h"

namespace telvora::testing {

struct ScriptedReply {
    std::vector<uint8_t> bytes;
    uint32_t delayMs = 0;  // readable this long after the command
};

class ScriptedProbe : public platform::usb::UsbDevice {
  public:
    using Handler = std::function<std::vector<ScriptedReply>(const std::vector<uint8_t>& packet)>;

    ScriptedProbe(platform::VirtualClock& clock, Handler handler)
        : clock_(clock), handler_(std::move(handler)) {}

    std::string description() const override { return description_; }
    std::optional<std::string> friendlyName() const override { return friendlyName_; }
    uint32_t foreignHandles() const override { return foreignHandles_; }

    bool packetWritten(int pipe, const uint8_t* data, size_t length) override {
        std::vector<uint8_t> packet(data, data + length);
        if (pipe == 2) {
            bulk.push_back(packet);
            return true;
        }
        commands.push_back(packet);
        for (ScriptedReply& r : handler_(packet))
            pending_.push_back({clock_.nowMs() + r.delayMs, std::move(r.bytes)});
        return true;
    }

    bool nextPacket(int, std::vector<uint8_t>& packet) override {
        if (pending_.empty() || pending_.front().readyAt > clock_.nowMs()) return false;
        packet = std::move(pending_.front().bytes);
        pending_.pop_front();
        return true;
    }

    size_t count(uint8_t code) const {
        size_t n = 0;
        for (const auto& c : commands) n += !c.empty() && c[0] == code;
        return n;
    }

    std::vector<std::vector<uint8_t>> commands;
    std::vector<std::vector<uint8_t>> bulk;
    std::string description_ = "Tarnprobe TARN2";
    std::optional<std::string> friendlyName_;
    uint32_t foreignHandles_ = 0;

  private:
    struct Pending {
        uint64_t readyAt;
        std::vector<uint8_t> bytes;
    };
    platform::VirtualClock& clock_;
    Handler handler_;
    std::deque<Pending> pending_;
};

}  // namespace telvora::testing
