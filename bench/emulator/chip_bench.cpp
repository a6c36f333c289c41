// The emulated chip's speed in wall time when its clock lets it run free:
// the CPU-bound example over and over, with the TLV51 peripheral library
// behind the IP (instruction hook, timers and UART live) and without it.

#include <benchmark/benchmark.h>

#include <ctime>
#include <string>

#include "emulator/probe_engine.h"

namespace {

constexpr uint64_t kChunk = 100000;  // instructions per execute call, as a busy probe does
constexpr uint8_t kSjmp = 0x80, kSelf = 0xFE;

void runSieve(benchmark::State& state, bool peripherals) {
    emulator::ProbeConfig config;
    if (peripherals) config.peripheralLibrary = TLV51_LIBRARY_PATH;
    config.oscillator = 11059200;
    emulator::ProbeEngine engine(config);
    emulator::Chip& chip = engine.chip();
    std::string error;
    if (!chip.loadHex(std::string(TLV_EXAMPLES_DIR) + "/sieve.ihx", error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    if (peripherals && chip.peripherals() == nullptr) {
        state.SkipWithError(chip.peripheralNote().c_str());
        return;
    }
    cpu51::Cpu& cpu = chip.cpu();
    chip.run();
    uint64_t executed = 0;
    timespec cpuStart{}, cpuEnd{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuStart);
    for (auto _ : state) {
        const uint64_t before = cpu.instructions();
        chip.execute(kChunk);
        executed += cpu.instructions() - before;
        // At the program's end (SJMP $) it starts again.
        if (cpu.code(cpu.pc()) == kSjmp && cpu.code(cpu.pc() + 1) == kSelf) {
            chip.reset();
            chip.run();
        }
    }
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuEnd);
    const double cpuSeconds =
        double(cpuEnd.tv_sec - cpuStart.tv_sec) + double(cpuEnd.tv_nsec - cpuStart.tv_nsec) / 1e9;
    // Wall time is the target; CPU time shows what a shared machine hides.
    state.counters["instr/s"] =
        benchmark::Counter(static_cast<double>(executed), benchmark::Counter::kIsRate);
    if (cpuSeconds > 0) state.counters["instr/cpu-s"] = double(executed) / cpuSeconds;
}

void BM_ChipWithPeripherals(benchmark::State& state) {
    runSieve(state, true);
}
void BM_ChipWithoutPeripherals(benchmark::State& state) {
    runSieve(state, false);
}

}  // namespace

BENCHMARK(BM_ChipWithPeripherals)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ChipWithoutPeripherals)->UseRealTime()->MinTime(2.0);

BENCHMARK_MAIN();
