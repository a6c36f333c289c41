#!/usr/bin/env bash
# Builds the release preset and runs every benchmark: the two side-by-side
# comparisons with ucsim, then the Google Benchmark programs.
# usage: bench/run-all.sh [BUILD_DIR]   (default: build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}

bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"

section() { printf '\n=== %s\n' "$*"; }
section "cpu51-run against ucsim, three programs, median of interleaved pairs (target: 40x, peak memory under 32 MB)"
bash bench/cpu51/compare_ucsim.sh "$build"
section "tlvsim with libtlv51.so against ucsim, three programs, median of interleaved pairs (target: 8x)"
bash bench/simulator/compare_ucsim.sh "$build"
section "emulated chip with libtlv51.so behind the IP, free-running clock (target: 60 M instr/s wall time)"
"$build/bench/emulator/emulator_chip_bench"
section "probe round trips (targets: 1 M/s in-process, 50000/s over sockets)"
"$build/bench/emulator/emulator_bench"
"$build/bench/platform/platform_usb_bench"
section "64 KB code read through AG_MemAcc on the virtual clock (target: within 1.1x of the floor)"
"$build/bench/driver/driver_memory_bench"
section "64 KB flash download: virtual time against the algorithm's floor (target: within 1.1x), and wall time over the tarn-emu daemon"
"$build/bench/driver/driver_flash_bench"
section "tlvdap on the simulator: launch to the first breakpoint stop (target: 150 ms), next to its stopped event (target: 20 ms median)"
python3 bench/dap/tlvdap_bench.py "$build"
