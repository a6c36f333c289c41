#!/usr/bin/env bash
# tlvsim with libtlv51.so loaded (instruction hook, timers and UART live)
# against ucsim (s51 -t 51: the plain 8051 is enough, as the programs use
# timer 1 and the UART, no timer 2) on three CPU-bound SDCC programs, whole
# processes, each program run to its marker() call ("LOAD hex; G marker").
# Prints per program the median rates in simulated instructions per CPU
# second and the median ratio of PAIRS interleaved pairs.
# usage: bench/simulator/compare_ucsim.sh [BUILD_DIR [PAIRS]]
#        (defaults: build/release, 5)
#        TLVSIM=path/to/tlvsim to measure another build of it
set -eu
. "$(dirname "$0")/../ucsim_pairs.sh"

build=${1:-build/release}
pairs=${2:-5}
sim=${TLVSIM:-$build/hosts/simulator/tlvsim}
[ -x "$sim" ] || { echo "$0: $sim is missing; build the release preset first" >&2; exit 2; }
ucsim_check_tools

for program in $ucsim_programs; do
    hex=$build/$program.ihx
    noi=$build/$program.noi
    for f in "$hex" "$noi"; do
        [ -e "$f" ] || { echo "$0: $f is missing; build the release preset first" >&2; exit 2; }
    done
    marker=$(sed -n 's/^DEF _marker \(0x[0-9A-Fa-f]*\).*/\1/p' "$noi" | head -n 1)
    [ -n "$marker" ] || { echo "$0: no _marker in $noi" >&2; exit 1; }
    "$sim" -c "LOAD $hex; G $marker" >"$ucsim_work/count" 2>&1
    count=$(sed -n 's/^Executed \([0-9]*\) instructions.*/\1/p; s/.*after \([0-9]*\) instructions.*/\1/p' \
        "$ucsim_work/count" | head -n 1)
    [ -n "$count" ] || { echo "$0: tlvsim did not reach the marker of $hex" >&2; cat "$ucsim_work/count" >&2; exit 1; }
    ucsim_script "$hex" "$marker" "$ucsim_work/cmd"
    ucsim_compare "$(basename "$program")" "$count" "$pairs" "$sim" -c "LOAD $hex; G $marker" -- \
        s51 -t 51 -q -C "$ucsim_work/cmd" -S "out=$ucsim_work/serial"
done
echo "median of the three: $(median <"$ucsim_work/all")x"
