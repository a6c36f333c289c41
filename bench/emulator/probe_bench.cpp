// Packet round trips per second: straight into the probe, through the
// in-process USB registry, and over the socket backend tarn-emu uses.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "emulator/probe.h"
#include "emulator/probe_engine.h"
#include "platform/usb/device.h"
#include "platform/usb/socket_server.h"
#include "platform/usb/usb.h"

namespace {

namespace usb = platform::usb;

const uint8_t kStatus[] = {0x06};
const uint8_t kRead64[] = {0x0E, 0x00, 0x10, 0x00, 64};

void engineRoundTrip(benchmark::State& state, const uint8_t* packet, size_t n) {
    emulator::ProbeEngine probe{emulator::ProbeConfig{}};
    std::vector<uint8_t> reply;
    for (auto _ : state) {
        probe.command(packet, n);
        benchmark::DoNotOptimize(probe.nextReply(reply));
    }
    state.counters["exchanges/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_EngineStatus(benchmark::State& state) {
    engineRoundTrip(state, kStatus, sizeof kStatus);
}
void BM_EngineRead64(benchmark::State& state) {
    engineRoundTrip(state, kRead64, sizeof kRead64);
}

struct Pipes {
    std::unique_ptr<usb::Handle> in, out;
    bool open(const std::string& path, platform::Clock* clock) {
        return usb::openPath(path + usb::kPipeSuffix[0], in, clock) == usb::kOk &&
               usb::openPath(path + usb::kPipeSuffix[1], out, clock) == usb::kOk;
    }
};

// Path of the first device whose description names the probe.
std::string probePath() {
    auto list = usb::createDeviceList(usb::kUsbioInterfaceClass);
    if (!list) return "";
    for (uint32_t i = 0; i < list->size(); ++i) {
        char text[256];
        std::string path;
        if (list->enumerateInterface(i) == usb::kOk &&
            list->deviceProperty(i, usb::kPropertyDeviceDescription, text, sizeof text) &&
            std::strstr(text, "Tarnprobe") && list->interfaceDetail(i, path) == usb::kOk) {
            return path;
        }
    }
    return "";
}

void exchangeLoop(benchmark::State& state, Pipes& pipes) {
    uint8_t reply[4096];
    for (auto _ : state) {
        size_t n = 0;
        if (pipes.out->write(kStatus, sizeof kStatus, &n) != usb::kOk ||
            pipes.in->read(reply, sizeof reply, &n) != usb::kOk || n != 1) {
            state.SkipWithError("exchange failed");
            break;
        }
    }
    state.counters["exchanges/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_InProcessRegistry(benchmark::State& state) {
    usb::DeviceRegistry::instance().reset();
    usb::DeviceRegistry::instance().setSystemDevicesListed(false);
    platform::VirtualClock clock;
    auto probe = emulator::EmulatedProbe::create(emulator::ProbeConfig{}, clock);
    probe->plug();
    Pipes pipes;
    if (!pipes.open(probePath(), &clock)) {
        state.SkipWithError("cannot open the in-process probe");
        return;
    }
    exchangeLoop(state, pipes);
    pipes = {};
    usb::DeviceRegistry::instance().reset();
}

void BM_SocketBackend(benchmark::State& state) {
    char dir[] = "/tmp/tarn-emu-bench-XXXXXX";
    if (!::mkdtemp(dir)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    ::setenv("TLV_USB_DIR", dir, 1);
    usb::DeviceRegistry::instance().reset();
    platform::RealClock clock;
    auto probe = emulator::EmulatedProbe::create(emulator::ProbeConfig{}, clock);
    {
        usb::SocketDeviceServer server(probe, "bench");
        if (server.start() != usb::kOk) {
            state.SkipWithError("cannot start the socket server");
            return;
        }
        std::thread serving([&] { server.run(); });
        {
            Pipes pipes;
            if (pipes.open(probePath(), &clock)) {
                exchangeLoop(state, pipes);
            } else {
                state.SkipWithError("cannot open the socket probe");
            }
        }
        server.stop();
        serving.join();
    }
    ::rmdir(dir);
    ::unsetenv("TLV_USB_DIR");
}

BENCHMARK(BM_EngineStatus);
BENCHMARK(BM_EngineRead64);
BENCHMARK(BM_InProcessRegistry);
BENCHMARK(BM_SocketBackend)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
