#!/usr/bin/env bash
# The demo itself, run against a build folder or an installed kit:
#   scripts/demo-run.sh [FOLDER]
# FOLDER is a build folder (default build/release of this repository) or the
# prefix of an install (it holds bin/tlvdbg); installed, this script sits in
# share/tlv51/demo/ and finds its prefix by itself. A step whose program or
# example is missing is left out, unless TLV_DEMO_STRICT=1 (CI): then that
# ends the demo with an error.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ $# -eq 0 ] && [ -x "$here/../../../bin/tlvdbg" ]; then
  root=$(realpath "$here/../../..")
else
  root=$(realpath "${1:-$here/../build/release}")
fi

# Where the programs, examples, C sources and session scripts are.
if [ -x "$root/bin/tlvdbg" ]; then
  program() { echo "$root/bin/$1"; }
  examples=$root/share/tlv51/examples
  sources=$examples
  sessions=$root/share/tlv51/demo
else
  # A build folder: each program in its area's folder, wherever that is.
  program() { find "$root" -path "$root/CMakeFiles" -prune -o -type f -name "$1" -perm -u+x -print | head -1; }
  examples=$root/examples
  repo=$(realpath "$here/..")
  sources=$repo/examples
  sessions=$(dirname "$(find "$repo" -path "$repo/build" -prune -o -name demo.tlv -print | head -1)")
fi
cpu51_run=$(program cpu51-run)
tlvdbg=$(program tlvdbg)
tlvsim=$(program tlvsim)
tarn_emu=$(program tarn-emu)
vendrik=$(program vendrik)
pollax=$(program pollax)

step() { printf '\n=== %s\n' "$*"; }
# True when every file given exists.
have() {
  local f
  for f in "$@"; do
    [ -n "$f" ] && [ -e "$f" ] && continue
    if [ "${TLV_DEMO_STRICT:-0}" = 1 ]; then
      echo "demo: missing ${f:-a program} under $root" >&2
      exit 1
    fi
    return 1
  done
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if have "$cpu51_run" "$examples/hello.ihx"; then
  step "cpu51-run: the bare 8051 core runs an SDCC program"
  "$cpu51_run" --count "$examples/hello.ihx"
fi

if have "$tlvdbg" "$examples/sieve.ihx" "$sessions/demo.tlv"; then
  step "tlvdbg: a debug session through libtelvora.so on the emulated TARN2 probe (the program goes into flash)"
  sed "s|build/default/examples|$examples|g" "$sessions/demo.tlv" > "$work/demo.tlv"
  "$tlvdbg" --virtual-clock --source-dir "$sources" --script "$work/demo.tlv"
  step "tlvdbg: the same program at source level, from SDCC's debug records"
  sed "s|build/default/examples|$examples|g" "$sessions/demo_source.tlv" > "$work/demo_source.tlv"
  "$tlvdbg" --virtual-clock --source-dir "$sources" --script "$work/demo_source.tlv"
fi

if have "$tlvsim" "$examples/uart_t1.ihx"; then
  step "tlvsim: the TLV51 peripherals simulate a program printing through UART 0 (timer 1 baud rate)"
  "$tlvsim" --oscillator 11059200 \
    -c "LOAD $examples/uart_t1.ihx; G; MENU Uart 0; MENU Main clock"
  step "tlvsim: the echo program answers input fed through S0IN"
  "$tlvsim" --oscillator 11059200 \
    -c "LOAD $examples/echo.ihx; S0IN = \"hello, TLV51\\n\"; T 100000"
fi

if have "$vendrik" "$tarn_emu"; then
  step "vendrik: update the firmware of a probe served by tarn-emu (old firmware 4.02)"
  mkdir -m 700 "$work/usb"
  TLV_USB_DIR="$work/usb" "$tarn_emu" --firmware 4.02 2>/dev/null &
  emu=$!
  for _ in $(seq 100); do [ -d "$work/usb/tarn0" ] && break; sleep 0.05; done
  TLV_USB_DIR="$work/usb" "$vendrik" --batch --load < /dev/null
  echo "--- a second run finds the probe up to date:"
  TLV_USB_DIR="$work/usb" "$vendrik" --batch --load < /dev/null | grep -A1 '^+--'
  kill "$emu"; wait "$emu" 2>/dev/null || true
fi

if have "$pollax"; then
  step "pollax: register the driver in an IDE's TOOLS.INI"
  printf '[C51]\nTDRV0=BIN\\MON51.DLL ("Monitor")\n[UV2]\nCDB0=UV2\\C51.CDB ("Generic")\n' \
    > "$work/Tools.ini"
  (cd "$work" && "$pollax" a)
  echo "--- Tools.ini now:"
  cat "$work/Tools.ini"
fi
