#!/usr/bin/env bash
# The demo itself, run against an existing build folder.
set -euo pipefail
build=${1:-build/release}
cd "$(dirname "$0")/.."

step() { printf '\n=== %s\n' "$*"; }

if [ -x "$build/cpu51/cpu51-run" ] && [ -f "$build/examples/hello.ihx" ]; then
  step "cpu51-run: the bare 8051 core runs an SDCC program"
  "$build/cpu51/cpu51-run" --count "$build/examples/hello.ihx"
fi
