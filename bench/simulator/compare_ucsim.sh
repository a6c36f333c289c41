#!/bin/sh
# Runs the CPU-bound example to its marker on tlvsim (with libtlv51.so
# loaded: instruction hook, timers and UART live) and on ucsim (s51) side by
# side, and prints both rates in simulated instructions per CPU second and
# their ratio.
# usage: bench/simulator/compare_ucsim.sh [BUILD_DIR]   (default: build/release)
set -eu

build=${1:-build/release}
hex=$build/examples/sieve.ihx
noi=$build/examples/sieve.noi
sim=$build/hosts/simulator/tlvsim
for f in "$hex" "$noi" "$sim"; do
    [ -e "$f" ] || { echo "compare_ucsim: $f is missing; build the release preset first" >&2; exit 2; }
done
[ -x /usr/bin/time ] || { echo "compare_ucsim: /usr/bin/time is needed" >&2; exit 2; }
command -v s51 >/dev/null 2>&1 || { echo "compare_ucsim: ucsim (s51) is not installed" >&2; exit 2; }

marker=$(sed -n 's/^DEF _marker \(0x[0-9A-Fa-f]*\).*/\1/p' "$noi" | head -n 1)
[ -n "$marker" ] || { echo "compare_ucsim: no _marker in $noi" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Mean CPU seconds of a command over several runs (one run takes a few ticks).
repeats=5
cpu_seconds() {
    total=0
    i=0
    while [ $i -lt $repeats ]; do
        /usr/bin/time -f "%U %S" -o "$work/time" "$@" >"$work/out" 2>&1 </dev/null
        read -r u s <"$work/time"
        total=$(awk -v a="$total" -v u="$u" -v s="$s" -v n=$repeats 'BEGIN { print a + (u + s) / n }')
        i=$((i + 1))
    done
    echo "$total"
}

# Start-up alone (loading the library, the reset) is taken off tlvsim's time.
sim_start=$(cpu_seconds "$sim" -c "LOAD $hex")
sim_total=$(cpu_seconds "$sim" -c "LOAD $hex; G $marker")
count=$(sed -n 's/.*after \([0-9]*\) instructions.*/\1/p' "$work/out" | head -n 1)
[ -n "$count" ] || { echo "compare_ucsim: tlvsim did not reach the marker" >&2; cat "$work/out" >&2; exit 1; }

printf 'load "%s"\nbreak %s\nrun\nstate\nquit\n' "$hex" "$marker" >"$work/ucsim.cmd"
printf 'load "%s"\nquit\n' "$hex" >"$work/ucsim0.cmd"
uc_start=$(cpu_seconds s51 -t 8052 -q -C "$work/ucsim0.cmd" -S "out=$work/ucsim.out")
uc_total=$(cpu_seconds s51 -t 8052 -q -C "$work/ucsim.cmd" -S "out=$work/ucsim.out")
uc_count=$(sed -n 's/.*Inst= \([0-9]*\).*/\1/p' "$work/out" | head -n 1)
[ -n "$uc_count" ] || { echo "compare_ucsim: no instruction count from ucsim" >&2; exit 1; }

awk -v c="$count" -v st="$sim_start" -v tt="$sim_total" \
    -v u="$uc_count" -v us="$uc_start" -v ut="$uc_total" 'BEGIN {
    t = tt - st; if (t < 0.001) t = 0.001
    v = ut - us; if (v < 0.001) v = 0.001
    sr = c / t; ur = (u - 1) / v
    printf "tlvsim+libtlv51: %d instructions in %.3f s CPU = %.1f M instr/s\n", c, t, sr / 1e6
    printf "ucsim (s51):     %d instructions in %.3f s CPU = %.1f M instr/s\n", u - 1, v, ur / 1e6
    printf "ratio:           %.1fx\n", sr / ur
}'
