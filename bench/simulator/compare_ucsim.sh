#!/bin/sh
# Runs the CPU-bound example to its marker on tlvsim (with libtlv51.so
# loaded: instruction hook, timers and UART live) and on ucsim (s51) side by
# side, and prints both rates in simulated instructions per CPU second and
# their ratio.
# usage: bench/simulator/compare_ucsim.sh [BUILD_DIR]   (default: build/release)
#        TLVSIM=path/to/tlvsim to measure another build of it
set -eu

build=${1:-build/release}
hex=$build/examples/sieve.ihx
noi=$build/examples/sieve.noi
sim=${TLVSIM:-$build/hosts/simulator/tlvsim}
for f in "$hex" "$noi" "$sim"; do
    [ -e "$f" ] || { echo "compare_ucsim: $f is missing; build the release preset first" >&2; exit 2; }
done
[ -x /usr/bin/time ] || { echo "compare_ucsim: /usr/bin/time is needed" >&2; exit 2; }
command -v s51 >/dev/null 2>&1 || { echo "compare_ucsim: ucsim (s51) is not installed" >&2; exit 2; }

marker=$(sed -n 's/^DEF _marker \(0x[0-9A-Fa-f]*\).*/\1/p' "$noi" | head -n 1)
[ -n "$marker" ] || { echo "compare_ucsim: no _marker in $noi" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf 'load "%s"\nbreak %s\nrun\nstate\nquit\n' "$hex" "$marker" >"$work/ucsim.cmd"
printf 'load "%s"\nquit\n' "$hex" >"$work/ucsim0.cmd"

# CPU seconds of one run, its output kept in $work/<name>.out.
cpu_seconds() {
    name=$1
    shift
    /usr/bin/time -f "%U %S" -o "$work/time" "$@" >"$work/$name.out" 2>&1 </dev/null
    awk '{ print $1 + $2 }' "$work/time"
}

# One run takes a few clock ticks and the machine may be shared, so the two
# simulators take turns and the times are summed over the rounds. Start-up
# alone (loading, the library's initialisation and reset) is taken off.
rounds=7
sim_t=0 uc_t=0
i=0
while [ $i -lt $rounds ]; do
    a=$(cpu_seconds sim0 "$sim" -c "LOAD $hex")
    b=$(cpu_seconds sim "$sim" -c "LOAD $hex; G $marker")
    c=$(cpu_seconds uc0 s51 -t 8052 -q -C "$work/ucsim0.cmd" -S "out=$work/ucsim.out")
    d=$(cpu_seconds uc s51 -t 8052 -q -C "$work/ucsim.cmd" -S "out=$work/ucsim.out")
    sim_t=$(awk -v t="$sim_t" -v a="$a" -v b="$b" 'BEGIN { print t + b - a }')
    uc_t=$(awk -v t="$uc_t" -v c="$c" -v d="$d" 'BEGIN { print t + d - c }')
    i=$((i + 1))
done
count=$(sed -n 's/^Executed \([0-9]*\) instructions.*/\1/p; s/.*after \([0-9]*\) instructions.*/\1/p' \
    "$work/sim.out" | head -n 1)
[ -n "$count" ] || { echo "compare_ucsim: tlvsim did not reach the marker" >&2; cat "$work/sim.out" >&2; exit 1; }
uc_count=$(sed -n 's/.*Inst= \([0-9]*\).*/\1/p' "$work/uc.out" | head -n 1)
[ -n "$uc_count" ] || { echo "compare_ucsim: no instruction count from ucsim" >&2; exit 1; }

awk -v c="$count" -v st="$sim_t" -v u="$uc_count" -v ut="$uc_t" -v n=$rounds 'BEGIN {
    t = st / n; if (t < 0.001) t = 0.001
    v = ut / n; if (v < 0.001) v = 0.001
    sr = c / t; ur = (u - 1) / v
    printf "tlvsim+libtlv51: %d instructions in %.3f s CPU = %.1f M instr/s\n", c, t, sr / 1e6
    printf "ucsim (s51):     %d instructions in %.3f s CPU = %.1f M instr/s\n", u - 1, v, ur / 1e6
    printf "ratio:           %.1fx\n", sr / ur
}'
