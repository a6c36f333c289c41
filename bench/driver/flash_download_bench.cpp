// A 64 KB program downloaded into the emulated probe's flash through
// AG_Init 0x0313 and 0x0314 with the device's flash settings (sector erase,
// blank check, cached programming, verify).
//
// On the virtual clock: the packets sent and the virtual time, against the
// floor that the flash algorithm's own pauses set for this size (the 10 ms
// install pause; per 512-byte sector the 50 ms address set-up and 10 ms; the
// 500 ms before programming; one cached run: its address set-up, 10 ms, and
// 10 ms after each 1024-byte chunk; the verify read stream's two 100 ms
// pauses). Over the tarn-emu daemon (socket backend, real clock): the wall
// time of the same download.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/driver/counting_device.h"
#include "driver/flash/algorithm.h"
#include "driver/flash/download.h"
#include "driver/link/codetransfer.h"
#include "driver/session/state.h"
#include "emulator/probe.h"
#include "interfaces/agdi.h"
#include "platform/time/clock.h"
#include "platform/usb/device.h"

extern char** environ;

namespace {

constexpr uint32_t kImageSize = 0x10000;
constexpr uint32_t kSectorSize = 512;
constexpr char kOptions[] =
    "-O17954 -ACMD3955365 -AWU1 -ASES512 -ABV255 -ACES64 -AFN1 -ACH1 -C1 -U0 -L0";

uint64_t floorMs() {
    using namespace telvora;
    const uint64_t sectors = kImageSize / kSectorSize;
    const uint64_t chunks = kImageSize / kWriteChunk;
    return kInstallPauseMs + sectors * (kStreamAddressPauseMs + kChunkPauseMs) + kProgramPauseMs +
           kStreamAddressPauseMs + kChunkPauseMs + chunks * kChunkPauseMs + kStreamStartPauseMs +
           kStreamEndPauseMs;
}

std::vector<uint8_t>& image() {
    static std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b(kImageSize);
        for (uint32_t a = 0; a < kImageSize; ++a) b[a] = static_cast<uint8_t>(a * 7 + (a >> 8));
        return b;
    }();
    return bytes;
}

AgdiSegment gSegment{0, kImageSize, nullptr, kImageSize};
AgdiSegment gEnd{};

void* hostCallback(uint32_t code, void* arg) {
    if (code != AG_CB_SEGMENTS) return nullptr;
    return arg == nullptr ? &gSegment : &gEnd;
}
intptr_t ignoreMessage(AgdiWindow*, uint32_t, uintptr_t, intptr_t) {
    return 0;
}
int32_t ignorePost(AgdiWindow*, uint32_t, uintptr_t, intptr_t) {
    return 1;
}

struct Host {
    AgdiProject project{};
    AgdiWindow window{};
    uint32_t pcCell = 0;

    bool start() {
        gSegment.data = image().data();
        std::snprintf(project.deviceName, sizeof project.deviceName, "TLV8051");
        std::snprintf(project.options, sizeof project.options, "%s", kOptions);
        project.projectFolder = "";
        window.sendMessage = ignoreMessage;
        window.postMessage = ignorePost;
        EnumUv351(&project, AG_ENUM_READ_PROJECT);
        AG_Init(AG_INIT_MAIN_WINDOW, &window);
        AG_Init(AG_INIT_CALLBACK, reinterpret_cast<void*>(&hostCallback));
        AG_Init(AG_INIT_PC_CELL, &pcCell);
        return AG_Init(AG_INIT_START, nullptr) == 0;
    }
    static uint32_t download() {
        const uint32_t prepared = AG_Init(AG_INIT_FLASH_PREPARE, nullptr);
        const uint32_t ran = AG_Init(AG_INIT_FLASH_RUN, nullptr);
        return prepared != 0 ? prepared : ran;
    }
    ~Host() { AG_Init(AG_INIT_END, nullptr); }
};

void BM_FlashDownloadVirtualClock(benchmark::State& state) {
    platform::VirtualClock clock;
    platform::setDefaultClock(&clock);
    auto& registry = platform::usb::DeviceRegistry::instance();
    registry.reset();
    registry.setSystemDevicesListed(false);
    auto probe = emulator::EmulatedProbe::create(emulator::ProbeConfig{}, clock);
    auto device = std::make_shared<CountingDevice>(probe);
    const int plugId = registry.plug(device);
    {
        Host host;
        if (!host.start()) {
            state.SkipWithError("the session did not start");
        } else {
            uint64_t packets = 0, bulk = 0, virtualMs = 0;
            for (auto _ : state) {
                const uint64_t c0 = device->commands, b0 = device->bulk, t0 = clock.nowMs();
                if (Host::download() != 0) {
                    state.SkipWithError("the download failed");
                    break;
                }
                packets = device->commands - c0;
                bulk = device->bulk - b0;
                virtualMs = clock.nowMs() - t0;
            }
            if (probe->readCode(0, kImageSize) != image())
                state.SkipWithError("the flash holds something else");
            state.counters["packets"] = static_cast<double>(packets);
            state.counters["bulk_writes"] = static_cast<double>(bulk);
            state.counters["virtual_ms"] = static_cast<double>(virtualMs);
            state.counters["floor_ms"] = static_cast<double>(floorMs());
            state.counters["ratio"] =
                static_cast<double>(virtualMs) / static_cast<double>(floorMs());
        }
    }
    registry.unplug(plugId);
    registry.reset();
    platform::setDefaultClock(nullptr);
}
BENCHMARK(BM_FlashDownloadVirtualClock)->Unit(benchmark::kMillisecond);

// tarn-emu serving one probe in its own socket folder until destroyed.
class Daemon {
  public:
    explicit Daemon(const std::string& folder) {
        const std::string env = "TLV_USB_DIR=" + folder;
        std::vector<char*> envp;
        for (char** e = environ; *e; ++e) envp.push_back(*e);
        std::string envCopy = env;
        envp.push_back(envCopy.data());
        envp.push_back(nullptr);
        std::string path = TARN_EMU_PATH;
        char* argv[] = {path.data(), nullptr};
        if (posix_spawn(&pid_, TARN_EMU_PATH, nullptr, nullptr, argv, envp.data()) != 0) pid_ = -1;
    }
    ~Daemon() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }

  private:
    pid_t pid_ = -1;
};

void BM_FlashDownloadOverDaemon(benchmark::State& state) {
    char folder[] = "/tmp/tlv-flash-bench-XXXXXX";
    if (!::mkdtemp(folder)) {
        state.SkipWithError("no temp folder");
        return;
    }
    ::setenv("TLV_USB_DIR", folder, 1);
    platform::setDefaultClock(nullptr);
    auto& registry = platform::usb::DeviceRegistry::instance();
    registry.reset();
    registry.setSystemDevicesListed(true);
    {
        Daemon daemon(folder);
        // The daemon is ready once its device folder answers.
        bool ready = false;
        for (int i = 0; i < 500 && daemon.started() && !ready; ++i) {
            ready = std::filesystem::exists(std::string(folder) + "/tarn0/description");
            if (!ready) ::usleep(10000);
        }
        Host host;
        if (!ready || !host.start()) {
            state.SkipWithError("no session over the daemon");
        } else {
            for (auto _ : state) {
                if (Host::download() != 0) state.SkipWithError("the download failed");
            }
        }
    }
    registry.reset();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_FlashDownloadOverDaemon)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
