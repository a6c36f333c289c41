#!/usr/bin/env bash
# Checks the kit as users get it (CI runs this after the tests):
# 1. builds the release kit, installs it into a temporary prefix, moves the
#    build folder away and runs the demo from the install (every program,
#    the consoles loading both libraries from it, the examples);
# 2. checks with readelf that both libraries need no library of ours and
#    search no folder outside their own;
# 3. makes the .deb, unpacks it into a throwaway root and runs tlvdbg and
#    tlvdap --version and one batch session from there.
# usage: scripts/kit-check.sh   (the package is left in build/dist/)
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

TLV_PACKAGE=1 bash scripts/setup.sh
build=build/release
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target kit

work=$(mktemp -d)
away=$build.away-$$
restore() {
  [ -d "$away" ] && mv "$away" "$build"
  rm -rf "$work"
}
trap restore EXIT

step() { printf '\n=== kit-check: %s\n' "$*"; }

step "install into a temporary prefix"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

step "libraries need nothing of ours and search only beside themselves"
for pair in libtelvora.so:driver/telvora.def libtlv51.so:simulator/lib/tlv51.def; do
  lib=$prefix/lib/tlv51/${pair%%:*}
  readelf -d "$lib" | grep -E 'NEEDED|RPATH|RUNPATH' | sed "s|^|${pair%%:*}: |"
  bash tests/kit/library_check.sh "$lib" "${pair#*:}"
done

step "the demo from the install, the build folder moved away"
mv "$build" "$away"
(cd "$work" && TLV_DEMO_STRICT=1 bash "$prefix/share/tlv51/demo/demo-run.sh") | tee "$work/demo.log"
for program in cpu51-run tlvdbg tlvsim vendrik pollax; do
  grep -q "^=== $program:" "$work/demo.log" || { echo "kit-check: the demo did not run $program" >&2; exit 1; }
done
for program in "$prefix"/bin/*; do
  "$program" --version
done
mv "$away" "$build"

step "the Debian package, unpacked into a throwaway root"
(cd "$build" && cpack -G DEB -B "$repo/build/dist" >/dev/null)
deb=$(ls -t build/dist/tlv51-kit_*.deb | head -1)
dpkg-deb --info "$deb" | grep -E 'Package|Version|Depends'
root=$work/root
dpkg -x "$deb" "$root"
"$root/usr/bin/tlvdbg" --version
"$root/usr/bin/tlvdap" --version
examples=$root/usr/share/tlv51/examples
sed "s|build/default/examples|$examples|g" "$root/usr/share/tlv51/demo/demo.tlv" > "$work/session.tlv"
"$root/usr/bin/tlvdbg" --virtual-clock --source-dir "$examples" --script "$work/session.tlv" \
  > "$work/session.log"
tail -3 "$work/session.log"
echo "kit-check: $deb is good"
