#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the normal
# build first, then the AddressSanitizer + UndefinedBehaviorSanitizer build,
# then (with TLV_WINDOWS_TESTS=1, which CI turns on) the Windows builds: win64
# tested under Wine, win32 (the deliverable, which cannot run here) checked;
# then (with TLV_FUZZ=1, which CI turns on too) the libFuzzer build, its seed
# corpora replayed. With TLV_FORMAT_CHECK=1 (CI again) the tree's layout is
# checked first.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${CI:-}" = true ]; then
  : "${TLV_WINDOWS_TESTS:=1}" "${TLV_FUZZ:=1}" "${TLV_FORMAT_CHECK:=1}"
fi
export TLV_WINDOWS_TESTS=${TLV_WINDOWS_TESTS:-0} TLV_FUZZ=${TLV_FUZZ:-0}
export TLV_FORMAT_CHECK=${TLV_FORMAT_CHECK:-0}

bash scripts/setup.sh
status=0
if [ "$TLV_FORMAT_CHECK" = 1 ]; then
  echo "=== format"
  bash scripts/format-check.sh || status=1
fi
jobs=$(nproc)

presets=(default asan)
wine_prefix=
if [ "$TLV_WINDOWS_TESTS" = 1 ]; then
  presets+=(win64 win32)
  # One Wine prefix start per run: the first takes several seconds (far more
  # in a prefix made new), and a server kept running makes every later start
  # quick. It starts beside the native builds; the win64 build, which runs
  # its test programs, waits for it.
  echo "=== Wine prefix (starting in the background)"
  export WINEDEBUG=-all
  (
    wineboot -i >/dev/null 2>&1 || true
    wineserver -p 2>/dev/null || true  # already running: keep that one
  ) &
  wine_prefix=$!
  trap 'wineserver -k 2>/dev/null || true' EXIT
fi
if [ "$TLV_FUZZ" = 1 ]; then
  presets+=(fuzz)
fi

for preset in "${presets[@]}"; do
  if [ -n "$wine_prefix" ] && [[ $preset == win* ]]; then
    wait "$wine_prefix" || true
    wine_prefix=
  fi
  echo "=== $preset build"
  cmake --preset "$preset" >/dev/null
  # Only what the preset's tests use: the fuzz targets alone; for win32,
  # whose tests read the deliverables' tables, the deliverables.
  case $preset in
    fuzz) targets=(--target fuzz_targets) ;;
    win32) targets=(--target telvora tlv51 vendrik pollax tlvdbg tlvsim) ;;
    *) targets=() ;;
  esac
  cmake --build --preset "$preset" -j "$jobs" "${targets[@]}"
  echo "=== $preset tests"
  ctest --preset "$preset" -j "$jobs" || status=1
done
exit $status
