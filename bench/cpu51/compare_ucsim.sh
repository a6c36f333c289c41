#!/bin/sh
# Runs the CPU-bound example on cpu51-run and on ucsim (s51) side by side and
# prints both rates in simulated instructions per CPU second, their ratio, and
# cpu51-run's peak memory.
# usage: bench/cpu51/compare_ucsim.sh [BUILD_DIR]   (default: build/release)
set -eu

build=${1:-build/release}
hex=$build/examples/sieve.ihx
run=$build/cpu51/cpu51-run
for f in "$hex" "$run"; do
    [ -e "$f" ] || { echo "compare_ucsim: $f is missing; build the release preset first" >&2; exit 2; }
done
[ -x /usr/bin/time ] || { echo "compare_ucsim: /usr/bin/time is needed" >&2; exit 2; }
command -v s51 >/dev/null 2>&1 || { echo "compare_ucsim: ucsim (s51) is not installed" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# cpu51-run: instruction count and the end address from --count, CPU seconds
# and peak resident set from /usr/bin/time. One run takes a few clock ticks,
# so it runs several times and the CPU time is the mean.
repeats=10
core_user=0 core_sys=0 core_rss=0
i=0
while [ $i -lt $repeats ]; do
    /usr/bin/time -f "%U %S %M" -o "$work/core.time" "$run" --count "$hex" >/dev/null 2>"$work/core.err"
    read -r u s m <"$work/core.time"
    core_user=$(awk -v a="$core_user" -v b="$u" -v n=$repeats 'BEGIN { print a + b / n }')
    core_sys=$(awk -v a="$core_sys" -v b="$s" -v n=$repeats 'BEGIN { print a + b / n }')
    [ "$m" -gt "$core_rss" ] && core_rss=$m
    i=$((i + 1))
done
count=$(sed -n 's/^instructions: //p' "$work/core.err")
end=$(sed -n 's/^stopped: endless loop at //p' "$work/core.err")
[ -n "$count" ] && [ -n "$end" ] || { echo "compare_ucsim: cpu51-run did not reach the final loop" >&2; exit 1; }

# ucsim: run to the same final loop; its Inst counter starts at one.
printf 'load "%s"\nbreak %s\nrun\nstate\nquit\n' "$hex" "$end" >"$work/ucsim.cmd"
/usr/bin/time -f "%U %S" -o "$work/ucsim.time" \
    s51 -t 8052 -q -C "$work/ucsim.cmd" -S "out=$work/ucsim.out" </dev/null >"$work/ucsim.log" 2>&1
ucsim_count=$(sed -n 's/.*Inst= \([0-9]*\).*/\1/p' "$work/ucsim.log" | head -n 1)
[ -n "$ucsim_count" ] || { echo "compare_ucsim: no instruction count from ucsim" >&2; exit 1; }
read -r ucsim_user ucsim_sys <"$work/ucsim.time"

awk -v c="$count" -v cu="$core_user" -v cs="$core_sys" -v rss="$core_rss" \
    -v u="$ucsim_count" -v uu="$ucsim_user" -v us="$ucsim_sys" 'BEGIN {
    ct = cu + cs; if (ct < 0.001) ct = 0.001
    ut = uu + us; if (ut < 0.001) ut = 0.001
    cr = c / ct; ur = (u - 1) / ut
    printf "cpu51-run: %d instructions in %.3f s CPU = %.1f M instr/s\n", c, ct, cr / 1e6
    printf "ucsim:     %d instructions in %.3f s CPU = %.1f M instr/s\n", u - 1, ut, ur / 1e6
    printf "ratio:     %.1fx\n", cr / ur
    printf "cpu51-run peak memory: %.1f MB\n", rss / 1024
}'
