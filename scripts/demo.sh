#!/usr/bin/env bash
# Installs what is missing, builds the optimised kit (the programs, the two
# libraries and the examples: what the demo runs, not the tests) and runs the
# demo.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target kit
bash scripts/demo-run.sh build/release
