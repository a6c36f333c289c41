// Round trip of one command packet and its answer through each USB backend:
// what every probe exchange of the driver pays before the probe's own work.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include "platform/usb/device.h"
#include "platform/usb/socket_server.h"
#include "platform/usb/usb.h"

namespace {

using namespace platform::usb;

// Answers every packet with a packet of the same size, at once, as a probe
// does: a new command drops the replies not read.
class Mirror : public UsbDevice {
  public:
    std::string description() const override { return "Tarnprobe bench"; }
    bool answersEachCommandAtOnce() const override { return true; }
    bool packetWritten(int, const uint8_t* data, size_t length) override {
        queue_.clear();
        queue_.emplace_back(data, data + length);
        return true;
    }
    bool nextPacket(int, std::vector<uint8_t>& packet) override {
        if (queue_.empty()) return false;
        packet = std::move(queue_.front());
        queue_.pop_front();
        return true;
    }

  private:
    std::deque<std::vector<uint8_t>> queue_;
};

struct Pipes {
    std::unique_ptr<Handle> in, out;
    bool open(const std::string& path, platform::Clock* clock) {
        return openPath(path + kPipeSuffix[0], in, clock) == kOk &&
               openPath(path + kPipeSuffix[1], out, clock) == kOk;
    }
};

void exchange(benchmark::State& state, Pipes& pipes) {
    std::vector<uint8_t> command(static_cast<size_t>(state.range(0)), 0x5A);
    std::vector<uint8_t> reply(kMaxPacket);
    for (auto _ : state) {
        size_t n = 0;
        if (pipes.out->write(command.data(), command.size(), &n) != kOk) {
            state.SkipWithError("write failed");
            break;
        }
        size_t got = 0;
        while (got == 0)
            if (pipes.in->read(reply.data(), reply.size(), &got) != kOk) {
                state.SkipWithError("read failed");
                return;
            }
        benchmark::DoNotOptimize(reply.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) * 2);
}

void inProcessExchange(benchmark::State& state) {
    auto& registry = DeviceRegistry::instance();
    registry.reset();
    registry.setSystemDevicesListed(false);
    registry.plug(std::make_shared<Mirror>());
    auto list = createDeviceList(kUsbioInterfaceClass);
    std::string path;
    platform::VirtualClock clock;
    Pipes pipes;
    if (list->interfaceDetail(0, path) != kOk || !pipes.open(path, &clock)) {
        state.SkipWithError("no device");
        return;
    }
    exchange(state, pipes);
    pipes = Pipes();
    registry.reset();
}
BENCHMARK(inProcessExchange)->Arg(8)->Arg(64)->Arg(4096);

void socketExchange(benchmark::State& state) {
    char dir[] = "/tmp/tlv-usb-bench-XXXXXX";
    if (!::mkdtemp(dir)) {
        state.SkipWithError("no temp folder");
        return;
    }
    std::string path;
    {
        SocketDeviceServer server(std::make_shared<Mirror>(), std::string(dir) + "/tarn0");
        if (server.start() != kOk) {
            state.SkipWithError("server did not start");
            return;
        }
        path = server.path();
        std::thread serving([&] { server.run(); });
        {
            platform::VirtualClock clock;
            Pipes pipes;
            if (pipes.open(path, &clock))
                exchange(state, pipes);
            else
                state.SkipWithError("cannot open the pipes");
        }
        server.stop();
        serving.join();
    }
    ::rmdir(dir);
}
BENCHMARK(socketExchange)->Arg(8)->Arg(64)->Arg(4096)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
