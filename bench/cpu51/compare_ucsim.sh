#!/usr/bin/env bash
# cpu51-run against ucsim (s51 -t 51: the plain 8051 is enough, as the
# programs use timer 1 and the UART, no timer 2) on three CPU-bound SDCC
# programs, whole processes, each program to its final endless loop. Prints per
# program the median rates in simulated instructions per CPU second and the
# median ratio of PAIRS interleaved pairs, then cpu51-run's peak memory.
# usage: bench/cpu51/compare_ucsim.sh [BUILD_DIR [PAIRS]]
#        (defaults: build/release, 5)
set -eu
. "$(dirname "$0")/../ucsim_pairs.sh"

build=${1:-build/release}
pairs=${2:-5}
run=$build/cpu51/cpu51-run
[ -x "$run" ] || { echo "$0: $run is missing; build the release preset first" >&2; exit 2; }
ucsim_check_tools

for program in $ucsim_programs; do
    hex=$build/$program.ihx
    [ -e "$hex" ] || { echo "$0: $hex is missing; build the release preset first" >&2; exit 2; }
    "$run" --count "$hex" >/dev/null 2>"$ucsim_work/count"
    count=$(sed -n 's/^instructions: //p' "$ucsim_work/count")
    end=$(sed -n 's/^stopped: endless loop at //p' "$ucsim_work/count")
    [ -n "$count" ] && [ -n "$end" ] || { echo "$0: cpu51-run did not reach the final loop of $hex" >&2; exit 1; }
    ucsim_script "$hex" "$end" "$ucsim_work/cmd"
    ucsim_compare "$(basename "$program")" "$count" "$pairs" "$run" "$hex" -- \
        s51 -t 51 -q -C "$ucsim_work/cmd" -S "out=$ucsim_work/serial"
done
echo "median of the three: $(median <"$ucsim_work/all")x"
if [ -x /usr/bin/time ]; then
    /usr/bin/time -f "%M" -o "$ucsim_work/rss" "$run" "$build/examples/sieve.ihx" >/dev/null
    awk '{ printf "cpu51-run peak memory: %.1f MB\n", $1 / 1024 }' "$ucsim_work/rss"
fi
