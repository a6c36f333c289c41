#!/usr/bin/env bash
# Builds the Windows deliverable (the win32 preset: 32-bit, as the IDE loads
# it) and puts the DLLs and programs with a short install note into one zip:
#   bash scripts/release.sh [output folder]      (default: build/dist)
set -euo pipefail
cd "$(dirname "$0")/.."

out=$(realpath -m "${1:-build/dist}")
TLV_WINDOWS_TESTS=1 bash scripts/setup.sh
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$(nproc)" --target telvora tlv51 vendrik pollax tlvdbg tlvsim

build=build/win32
# The kit's one version, as the build took it from project(VERSION).
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "release: no project version in $build/CMakeCache.txt" >&2; exit 1; }
name=tlv51-kit-win32-$version
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/$name"

files=(
  driver/TELVORA.DLL simulator/TLV51.DLL updater/vendrik.exe installer/pollax.exe
  hosts/debugger/tlvdbg.exe hosts/simulator/tlvsim.exe
)
for f in "${files[@]}"; do
  [ -f "$build/$f" ] || { echo "release: $build/$f was not built" >&2; exit 1; }
  cp "$build/$f" "$stage/$name/"
done

# The note is read on Windows: CRLF line ends.
sed 's/$/\r/' > "$stage/$name/INSTALL.TXT" <<NOTE
TLV51 debug and simulation kit for Windows ($version)

TELVORA.DLL  target debug driver for the TARN2 USB debug probe (32-bit)
TLV51.DLL    peripheral library of the TLV51 simulator (32-bit)
vendrik.exe  probe firmware updater
pollax.exe   registers TELVORA.DLL in the IDE's TOOLS.INI
tlvdbg.exe   console debugger (loads TELVORA.DLL beside it; without a probe
             it runs on its built-in emulated probe)
tlvsim.exe   console simulator (loads TLV51.DLL beside it)

Install
1. Copy TELVORA.DLL, TLV51.DLL and vendrik.exe into the IDE's C51\\BIN folder.
   vendrik.exe must sit beside TELVORA.DLL: the driver's setup dialog starts
   it from there for a firmware update.
2. In the IDE's folder that holds TOOLS.INI, run:   pollax a
   It adds the driver to [C51] and the chip database to [UV2], and keeps the
   file as it was in tools.ini.bak. "pollax d" removes the entries again.
3. Restart the IDE, and choose "Telvora USB Target Driver" in the project's
   debug settings. For the simulator, name TLV51.DLL as the project's
   peripheral DLL.

The DLLs and programs need no runtime DLL: the C and C++ runtimes are linked
in. Every program prints its options with --help.
NOTE

mkdir -p "$out"
rm -f "$out/$name.zip"
(cd "$stage" && zip -q -r "$out/$name.zip" "$name")
echo "release: $out/$name.zip"
unzip -l "$out/$name.zip"
