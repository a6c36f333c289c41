#!/usr/bin/env bash
# Installs what the build, the tests and the demo need on a Debian machine.
# Packages already present are left alone, so a second run costs nothing.
# More only when asked for, by what uses it:
#   TLV_FUZZ=1           clang and its sanitizer runtime (the fuzz preset)
#   TLV_PACKAGE=1        help2man and dpkg-dev (man pages, the .deb)
#   TLV_FORMAT_CHECK=1   clang-format (the format check)
#   TLV_WINDOWS_TESTS=1  the Windows cross-builds and their tests under Wine
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev libreadline-dev
  sdcc sdcc-ucsim python3 time nlohmann-json3-dev
)
# Node and npm for tlvdap's protocol tests and the editor extension's
# package. A Node that is already there (say from nodesource) is kept: the
# Debian packages would conflict with it.
if ! command -v npm >/dev/null 2>&1; then
  packages+=(nodejs npm)
fi
if [ "${TLV_FUZZ:-0}" = 1 ]; then
  packages+=(clang libclang-rt-14-dev)
fi
if [ "${TLV_PACKAGE:-0}" = 1 ]; then
  packages+=(help2man dpkg-dev)
fi
if [ "${TLV_FORMAT_CHECK:-0}" = 1 ]; then
  packages+=(clang-format)
fi
# The Windows build and its tests under Wine: the cross compilers for both
# targets, Wine, and a headless X server for the dialog screenshots.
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
