// Simulated instructions per second of tlvsim's host with the TLV51
// library's hook, timers and UART live, on the CPU-bound example.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "cpu51/ihex.h"
#include "simhost/sim_host.h"
#include "simulator/core/chip.h"

namespace {

std::string examplesDir() {
    return TLV_EXAMPLES_DIR;
}

uint32_t markerAddress() {
    std::ifstream noi(examplesDir() + "/sieve.noi");
    std::string def, name, value;
    while (noi >> def >> name >> value)
        if (name == "_marker") return static_cast<uint32_t>(std::stoul(value, nullptr, 16));
    return 0;
}

void sieveToMarker(benchmark::State& state) {
    cpu51::HexImage image;
    cpu51::HexError error;
    uint32_t marker = markerAddress();
    if (!cpu51::readHexFile(examplesDir() + "/sieve.ihx", image, error) || marker == 0) {
        state.SkipWithError("build the examples first");
        return;
    }
    tlvsim::SimHost& host = tlvsim::simHost();
    uint64_t instructions = 0;
    for (auto _ : state) {
        state.PauseTiming();
        host.detach();
        tlv51::resetLibraryState();
        std::string why;
        cpu51::loadHexIntoCode(image, host.cpu());
        if (!host.attach(&tlv51::agsiEntry, "", why)) {
            state.SkipWithError(why.c_str());
            return;
        }
        state.ResumeTiming();
        instructions += host.run(0, marker).executed;
    }
    state.SetItemsProcessed(static_cast<int64_t>(instructions));
}
BENCHMARK(sieveToMarker)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
