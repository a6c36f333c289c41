// The debugger engine on the simulator target with a 16 KB program and its
// .cdb: LOAD to the first stop at a line breakpoint (goal: under 100 ms)
// and one PS (goal: under 20 ms), as the console runs them, output dropped.

#include <benchmark/benchmark.h>

#include <ostream>
#include <streambuf>
#include <string>

#include "frontend/engine.h"
#include "frontend/targets/simulator/simulator_target.h"
#include "simhost/sim_host.h"

namespace {

// Output nobody reads.
class NullBuffer : public std::streambuf {
  protected:
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

struct Session {
    NullBuffer buffer;
    std::ostream out{&buffer};
    frontend::SimulatorTarget target{tlvsim::simHost()};
    frontend::Engine engine{target, out, out};

    Session() {
        target.setLibrary(BENCH_PERIPHERAL, "");
        engine.setQuiet(false);
    }
    bool run(const std::string& line) { return engine.execute(line); }
};

const std::string kLoad = std::string("LOAD \"") + BENCH_PROGRAM + "\"";
const std::string kStop = "BS stages.c:" + std::to_string(BENCH_STOP_LINE);

void loadToFirstLineStop(benchmark::State& state) {
    Session s;
    if (!s.run("START")) {
        state.SkipWithError("no simulator session");
        return;
    }
    for (auto _ : state) {
        if (!s.run(kLoad) || !s.run(kStop) || !s.run("G")) {
            state.SkipWithError("LOAD, BS or G failed (is the program built?)");
            return;
        }
        state.PauseTiming();
        s.run("BK *");
        state.ResumeTiming();
    }
}
BENCHMARK(loadToFirstLineStop)->Unit(benchmark::kMillisecond);

void sourceStepOver(benchmark::State& state) {
    Session s;
    if (!s.run("START") || !s.run(kLoad) ||
        !s.run("BS stages.c:" + std::to_string(BENCH_STOP_LINE)) || !s.run("G") || !s.run("BK *")) {
        state.SkipWithError("no stop in the program (is it built?)");
        return;
    }
    for (auto _ : state)
        if (!s.run("PS")) {
            state.SkipWithError("PS failed");
            return;
        }
}
BENCHMARK(sourceStepOver)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
