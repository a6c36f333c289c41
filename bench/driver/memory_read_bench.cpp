// The host reading a 64 KB code image through AG_MemAcc from the emulated
// probe on the virtual clock. Reports the command packets sent, the virtual
// time taken, and both against the floor that the protocol itself sets: the
// 100 ms pauses on either side of every read stream, one stream per
// buffering read, and the 64-byte short packets for the last 128 bytes.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/driver/counting_device.h"
#include "driver/link/codetransfer.h"
#include "driver/session/memory.h"
#include "driver/session/registers.h"
#include "driver/session/state.h"
#include "emulator/probe.h"
#include "interfaces/agdi.h"
#include "platform/time/clock.h"
#include "platform/usb/device.h"

namespace {

constexpr uint32_t kImageSize = 0x10000;
constexpr uint32_t kCodeTag = 0xFF000000;
constexpr uint32_t kBufferingMinimum = 4224;
constexpr uint32_t kStreamPausesMs = telvora::kStreamStartPauseMs + telvora::kStreamEndPauseMs;

intptr_t ignoreMessage(AgdiWindow*, uint32_t, uintptr_t, intptr_t) {
    return 0;
}
int32_t ignorePost(AgdiWindow*, uint32_t, uintptr_t, intptr_t) {
    return 1;
}
void* ignoreCallback(uint32_t, void*) {
    return nullptr;
}

struct Session {
    platform::VirtualClock clock;
    std::shared_ptr<emulator::EmulatedProbe> probe;
    std::shared_ptr<CountingDevice> device;
    int plugId = -1;
    AgdiProject project{};
    AgdiWindow window{};
    uint32_t pcCell = 0;
    bool started = false;

    explicit Session(const char* firmware) {
        platform::setDefaultClock(&clock);
        platform::usb::DeviceRegistry::instance().reset();
        platform::usb::DeviceRegistry::instance().setSystemDevicesListed(false);
        emulator::ProbeConfig config;
        config.firmwareVersion = firmware;
        probe = emulator::EmulatedProbe::create(config, clock);
        std::vector<uint8_t> image(kImageSize);
        for (uint32_t a = 0; a < kImageSize; ++a) image[a] = static_cast<uint8_t>(a);
        probe->withChip([&image](emulator::Chip& chip) {
            chip.loadCode(0, image.data(), image.size());
            return 0;
        });
        device = std::make_shared<CountingDevice>(probe);
        plugId = platform::usb::DeviceRegistry::instance().plug(device);
        std::snprintf(project.deviceName, sizeof project.deviceName, "TLV8051");
        std::snprintf(project.options, sizeof project.options, "-C1 -U0 -L0 -VD1");
        project.projectFolder = "";
        window.sendMessage = ignoreMessage;
        window.postMessage = ignorePost;
        EnumUv351(&project, AG_ENUM_READ_PROJECT);
        AG_Init(AG_INIT_MAIN_WINDOW, &window);
        AG_Init(AG_INIT_CALLBACK, reinterpret_cast<void*>(&ignoreCallback));
        AG_Init(AG_INIT_PC_CELL, &pcCell);
        started = AG_Init(AG_INIT_START, nullptr) == 0;
        telvora::session().codeLoaded = true;
    }
    ~Session() {
        AG_Init(AG_INIT_END, nullptr);
        platform::usb::DeviceRegistry::instance().unplug(plugId);
        device.reset();
        probe.reset();
        platform::usb::DeviceRegistry::instance().reset();
        platform::setDefaultClock(nullptr);
    }
};

// Reads the image in requests of `request` bytes; returns false on a failed
// read or a byte that differs from the target.
bool readImage(uint32_t request, std::vector<uint8_t>& out) {
    for (uint32_t at = 0; at < kImageSize; at += request) {
        AgdiAddress record{};
        record.address = kCodeTag | at;
        if (AG_MemAcc(AG_MEM_READ, out.data() + at, &record, request) != AG_OK) return false;
    }
    for (uint32_t a = 0; a < kImageSize; ++a)
        if (out[a] != static_cast<uint8_t>(a)) return false;
    return true;
}

// Floor for requests of `request` bytes: every buffering read is one stream
// with its two pauses; the last 128 bytes of each go as two short packets.
struct Floor {
    uint64_t streams;
    uint64_t commands;
    uint64_t ms;
};
Floor floorFor(uint32_t request) {
    const uint32_t perRead = request > kBufferingMinimum ? kImageSize : kBufferingMinimum;
    const uint64_t reads = (kImageSize + perRead - 1) / perRead;
    return Floor{reads, reads * 4, reads * kStreamPausesMs};
}

void BM_ReadCodeImage(benchmark::State& state, const char* firmware) {
    const auto request = static_cast<uint32_t>(state.range(0));
    Session session(firmware);
    if (!session.started) {
        state.SkipWithError("the session did not start");
        return;
    }
    std::vector<uint8_t> out(kImageSize);
    uint64_t commands = 0;
    uint64_t virtualMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        telvora::freeCodeImage();
        const uint64_t commandsBefore = session.device->commands;
        const uint64_t msBefore = session.clock.nowMs();
        state.ResumeTiming();
        if (!readImage(request, out)) {
            state.SkipWithError("the image read back wrong");
            return;
        }
        commands = session.device->commands - commandsBefore;
        virtualMs = session.clock.nowMs() - msBefore;
    }
    const Floor floor = floorFor(request);
    state.counters["packets"] = static_cast<double>(commands);
    state.counters["virtual_ms"] = static_cast<double>(virtualMs);
    state.counters["floor_packets"] = static_cast<double>(floor.commands);
    state.counters["floor_ms"] = static_cast<double>(floor.ms);
    state.counters["ratio_ms"] = static_cast<double>(virtualMs) / static_cast<double>(floor.ms);
    state.SetLabel(std::string("firmware ") + firmware);
}

BENCHMARK_CAPTURE(BM_ReadCodeImage, firmware_3_05, "3.05")
    ->Arg(256)
    ->Arg(0x10000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadCodeImage, firmware_4_02, "4.02")
    ->Arg(256)
    ->Arg(0x10000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
