#!/usr/bin/env bash
# The demo itself, run against an existing build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/release}")

step() { printf '\n=== %s\n' "$*"; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ -x "$build/cpu51/cpu51-run" ] && [ -f "$build/examples/hello.ihx" ]; then
  step "cpu51-run: the bare 8051 core runs an SDCC program"
  "$build/cpu51/cpu51-run" --count "$build/examples/hello.ihx"
fi

if [ -x "$build/installer/pollax" ]; then
  step "pollax: register the driver in an IDE's TOOLS.INI"
  printf '[C51]\nTDRV0=BIN\\MON51.DLL ("Monitor")\n[UV2]\nCDB0=UV2\\C51.CDB ("Generic")\n' \
    > "$work/Tools.ini"
  (cd "$work" && "$build/installer/pollax" a)
  echo "--- Tools.ini now:"
  cat "$work/Tools.ini"
fi
