#!/usr/bin/env bash
# Installs what the build, the tests and the demo need on a Debian machine.
# Packages already present are left alone, so a second run costs nothing.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev clang-format pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev libreadline-dev
  sdcc sdcc-ucsim python3 time
)
# The Windows build and its tests under Wine, only when asked for: the
# cross compilers for both targets, Wine, and a headless X server for the
# dialog screenshots.
if [ "${TLV_WINDOWS_TESTS:-0}" = 1 ]; then
  packages+=(
    g++-mingw-w64-x86-64 g++-mingw-w64-i686 binutils-mingw-w64 wine wine64
    xvfb x11-apps imagemagick zip
  )
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi
