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

if [ -x "$build/hosts/debugger/tlvdbg" ] && [ -f "$build/examples/sieve.ihx" ]; then
  step "tlvdbg: a debug session through libtelvora.so on the emulated TARN2 probe (the program goes into flash)"
  sed "s|build/default|$build|g" hosts/debugger/demo.tlv > "$work/demo.tlv"
  "$build/hosts/debugger/tlvdbg" --virtual-clock --source-dir examples --script "$work/demo.tlv"
  step "tlvdbg: the same program at source level, from SDCC's debug records"
  sed "s|build/default|$build|g" hosts/debugger/demo_source.tlv > "$work/demo_source.tlv"
  "$build/hosts/debugger/tlvdbg" --virtual-clock --source-dir examples \
    --script "$work/demo_source.tlv"
fi

if [ -x "$build/hosts/simulator/tlvsim" ] && [ -f "$build/examples/uart_t1.ihx" ]; then
  step "tlvsim: the TLV51 peripherals simulate a program printing through UART 0 (timer 1 baud rate)"
  "$build/hosts/simulator/tlvsim" --oscillator 11059200 \
    -c "LOAD $build/examples/uart_t1.ihx; G; MENU Uart 0; MENU Main clock"
  step "tlvsim: the echo program answers input fed through S0IN"
  "$build/hosts/simulator/tlvsim" --oscillator 11059200 \
    -c "LOAD $build/examples/echo.ihx; S0IN = \"hello, TLV51\\n\"; T 100000"
fi

if [ -x "$build/updater/vendrik" ] && [ -x "$build/emulator/tarn-emu" ]; then
  step "vendrik: update the firmware of a probe served by tarn-emu (old firmware 4.02)"
  mkdir -m 700 "$work/usb"
  TLV_USB_DIR="$work/usb" "$build/emulator/tarn-emu" --firmware 4.02 2>/dev/null &
  emu=$!
  for _ in $(seq 100); do [ -d "$work/usb/tarn0" ] && break; sleep 0.05; done
  TLV_USB_DIR="$work/usb" "$build/updater/vendrik" --batch --load < /dev/null
  echo "--- a second run finds the probe up to date:"
  TLV_USB_DIR="$work/usb" "$build/updater/vendrik" --batch --load < /dev/null | grep -A1 '^+--'
  kill "$emu"; wait "$emu" 2>/dev/null || true
fi

if [ -x "$build/installer/pollax" ]; then
  step "pollax: register the driver in an IDE's TOOLS.INI"
  printf '[C51]\nTDRV0=BIN\\MON51.DLL ("Monitor")\n[UV2]\nCDB0=UV2\\C51.CDB ("Generic")\n' \
    > "$work/Tools.ini"
  (cd "$work" && "$build/installer/pollax" a)
  echo "--- Tools.ini now:"
  cat "$work/Tools.ini"
fi
