// Simulated instructions per second of the bare core.
#include <benchmark/benchmark.h>

#include "cpu51/bare_board.h"
#include "cpu51/core.h"
#include "cpu51/ihex.h"

namespace {

// Runs the CPU-bound example from reset to its final loop, again and again.
void sieveExample(benchmark::State& state, bool observed) {
    cpu51::HexImage image;
    cpu51::HexError error;
    if (!cpu51::readHexFile(TLV_EXAMPLES_DIR "/sieve.ihx", image, error)) {
        state.SkipWithError(("sieve example not built: " + error.message).c_str());
        return;
    }
    cpu51::Cpu cpu;
    cpu51::loadHexIntoCode(image, cpu);
    cpu51::BareBoard board(cpu, [](uint8_t) {});
    if (observed) board.enableTimers();
    cpu.setStopOnEndlessLoop(true);
    const uint64_t perRun = cpu.run(UINT64_MAX).executed;
    uint64_t total = 0;
    for (auto _ : state) {
        cpu.reset();
        total += cpu.run(perRun).executed;
    }
    state.counters["instr/s"] =
        benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
    state.counters["instr/run"] = static_cast<double>(perRun);
}

void sieveBareCore(benchmark::State& state) {
    sieveExample(state, false);
}
void sieveWithObserver(benchmark::State& state) {
    sieveExample(state, true);
}

// A hand-written loop of register, direct and accumulator work, for machines
// without SDCC: DJNZ R7 around ADD/XRL/MOV/INC.
void registerLoop(benchmark::State& state) {
    const uint8_t code[] = {
        0x7F, 0x00,  // MOV R7,#0
        0x24, 0x03,  // ADD A,#3
        0x65, 0x30,  // XRL A,0x30
        0xF5, 0x31,  // MOV 0x31,A
        0x05, 0x30,  // INC 0x30
        0xDF, 0xF6,  // DJNZ R7,-10
        0x80, 0xF2,  // SJMP 0
    };
    cpu51::Cpu cpu;
    cpu.loadCode(0, code, sizeof code);
    constexpr uint64_t kBatch = 1'000'000;
    uint64_t total = 0;
    for (auto _ : state) total += cpu.run(kBatch).executed;
    state.counters["instr/s"] =
        benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(sieveBareCore)->Unit(benchmark::kMillisecond);
BENCHMARK(sieveWithObserver)->Unit(benchmark::kMillisecond);
BENCHMARK(registerLoop)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
