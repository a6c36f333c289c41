#include "emulator/probe.h"

#include <algorithm>

namespace emulator {

namespace {
// Longest stretch of real time one catch-up runs, so a host that went quiet
// for minutes does not stall on its next packet.
constexpr uint32_t kMaxCatchUpMs = 1000;
}  // namespace

EmulatedProbe::EmulatedProbe(ProbeConfig config, platform::Clock& clock)
    : engine_(std::move(config)),
      clock_(clock),
      virtualClock_(dynamic_cast<platform::VirtualClock*>(&clock)),
      lastTick_(clock.tickCount()) {}

std::shared_ptr<EmulatedProbe> EmulatedProbe::create(ProbeConfig config, platform::Clock& clock,
                                                     std::string* error) {
    const std::string hex = config.hexFile;
    std::shared_ptr<EmulatedProbe> probe(new EmulatedProbe(std::move(config), clock));
    if (!hex.empty()) {
        std::string message;
        if (!probe->engine_.chip().loadHex(hex, message)) {
            if (error) *error = message;
            return nullptr;
        }
    }
    if (probe->engine_.config().runAtPowerOn) probe->engine_.chip().run();
    if (probe->virtualClock_) {
        std::weak_ptr<EmulatedProbe> weak = probe;
        probe->listener_ = probe->virtualClock_->addListener([weak](uint64_t, uint32_t ms) {
            if (auto p = weak.lock()) {
                std::lock_guard<std::mutex> lock(p->mutex_);
                p->engine_.advance(ms);
            }
        });
    }
    return probe;
}

// No unplug here: while plugged the registry holds a reference, so the last
// one goes away only after the registry let go of it.
EmulatedProbe::~EmulatedProbe() {
    if (virtualClock_) virtualClock_->removeListener(listener_);
}

int EmulatedProbe::plug() {
    if (plugId_ < 0) plugId_ = platform::usb::DeviceRegistry::instance().plug(shared_from_this());
    return plugId_;
}

void EmulatedProbe::unplug() {
    if (plugId_ >= 0) platform::usb::DeviceRegistry::instance().unplug(plugId_);
    plugId_ = -1;
}

std::string EmulatedProbe::description() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return engine_.config().description;
}

uint32_t EmulatedProbe::foreignHandles() const {
    std::lock_guard<std::mutex> lock(mutex_);
    const FaultConfig& f = engine_.config().faults;
    return f.heldByOther ? f.foreignHandles : 0;
}

void EmulatedProbe::catchUpLocked() {
    if (virtualClock_) return;  // the listener keeps it in step
    const uint32_t now = clock_.tickCount();
    const uint32_t elapsed = now - lastTick_;
    lastTick_ = now;
    engine_.advance(std::min(elapsed, kMaxCatchUpMs));
}

bool EmulatedProbe::packetWritten(int pipe, const uint8_t* data, size_t length) {
    std::lock_guard<std::mutex> lock(mutex_);
    catchUpLocked();
    if (pipe == 1) {
        engine_.command(data, length);
    } else if (pipe == 2) {
        engine_.bulk(data, length);
    } else {
        return false;
    }
    return true;
}

bool EmulatedProbe::nextPacket(int pipe, std::vector<uint8_t>& packet) {
    std::lock_guard<std::mutex> lock(mutex_);
    catchUpLocked();
    return pipe == 0 && engine_.nextReply(packet);
}

void EmulatedProbe::pump() {
    std::lock_guard<std::mutex> lock(mutex_);
    catchUpLocked();
}

uint32_t EmulatedProbe::pc() {
    return withChip([](Chip& c) { return c.pc(); });
}

bool EmulatedProbe::running() {
    return withChip([](Chip& c) { return c.running(); });
}

std::vector<uint8_t> EmulatedProbe::readCode(uint32_t address, size_t n) {
    return withChip([&](Chip& c) {
        std::vector<uint8_t> out(n);
        for (size_t i = 0; i < n; ++i) out[i] = c.readCode(address + static_cast<uint32_t>(i));
        return out;
    });
}

std::vector<uint8_t> EmulatedProbe::readXdata(uint32_t address, size_t n) {
    return withChip([&](Chip& c) {
        std::vector<uint8_t> out(n);
        for (size_t i = 0; i < n; ++i) out[i] = c.readXdata(address + static_cast<uint32_t>(i));
        return out;
    });
}

void EmulatedProbe::writeXdata(uint32_t address, const std::vector<uint8_t>& bytes) {
    withChip([&](Chip& c) {
        for (size_t i = 0; i < bytes.size(); ++i) {
            c.writeXdata(address + static_cast<uint32_t>(i), bytes[i]);
        }
        return 0;
    });
}

std::string EmulatedProbe::firmwareVersion() {
    std::lock_guard<std::mutex> lock(mutex_);
    return engine_.firmwareVersion();
}

uint8_t EmulatedProbe::ioVoltage() {
    std::lock_guard<std::mutex> lock(mutex_);
    return engine_.ioVoltage();
}

void EmulatedProbe::setLogger(std::function<void(const std::string&)> logger) {
    std::lock_guard<std::mutex> lock(mutex_);
    engine_.setLogger(std::move(logger));
}

void EmulatedProbe::setSerialOutput(std::function<void(uint8_t)> output) {
    withChip([&](Chip& c) {
        if (c.peripherals()) c.peripherals()->setSerialOutput(std::move(output));
        return 0;
    });
}

bool EmulatedProbe::serialInput(const std::string& bytes) {
    return withChip(
        [&](Chip& c) { return c.peripherals() != nullptr && c.peripherals()->serialInput(bytes); });
}

std::string EmulatedProbe::peripheralNote() {
    return withChip([](Chip& c) { return c.peripheralNote(); });
}

}  // namespace emulator
