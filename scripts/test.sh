#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the normal
# build first, then the AddressSanitizer + UndefinedBehaviorSanitizer build,
# then (with TLV_WINDOWS_TESTS=1, which CI turns on) the Windows builds: win64
# tested under Wine, win32 (the deliverable, which cannot run here) checked.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${TLV_WINDOWS_TESTS:-}" ] && [ "${CI:-}" = true ]; then
  TLV_WINDOWS_TESTS=1
fi
export TLV_WINDOWS_TESTS=${TLV_WINDOWS_TESTS:-0}

bash scripts/setup.sh
jobs=$(nproc)

presets=(default asan)
if [ "$TLV_WINDOWS_TESTS" = 1 ]; then
  presets+=(win64 win32)
  # One Wine prefix start per run: the first takes several seconds, and a
  # server kept running makes every later start quick.
  echo "=== Wine prefix"
  export WINEDEBUG=-all
  wineboot -i >/dev/null 2>&1 || true
  wineserver -p 2>/dev/null || true  # already running: keep that one
  trap 'wineserver -k 2>/dev/null || true' EXIT
fi

status=0
for preset in "${presets[@]}"; do
  echo "=== $preset build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== $preset tests"
  ctest --preset "$preset" -j "$jobs" || status=1
done
exit $status
