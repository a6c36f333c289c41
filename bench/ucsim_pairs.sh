# Shared by the comparisons with ucsim (s51): sourced, not run.
# Each comparison times a program on our side and on ucsim in turns (one
# pair after the other, so a busy machine slows both alike) and takes the
# median of the per-pair ratios.

# The three CPU-bound SDCC programs, as "<ihx path relative to the build>".
ucsim_programs="examples/sieve bench/programs/crc bench/programs/sort"

ucsim_check_tools() {
    command -v s51 >/dev/null 2>&1 || { echo "$0: ucsim (s51) is not installed" >&2; exit 2; }
}

# CPU seconds (user + system, millisecond resolution) of one run of "$@";
# its output goes to $ucsim_out.
cpu_seconds() {
    local TIMEFORMAT='%3U %3S' t
    t=$({ time "$@" >"$ucsim_out" 2>&1 </dev/null; } 2>&1) || { echo "$0: failed: $*" >&2; cat "$ucsim_out" >&2; exit 1; }
    awk -v t="$t" 'BEGIN { split(t, a, " "); s = a[1] + a[2]; if (s < 0.001) s = 0.001; print s }'
}

# The median of the numbers on standard input.
median() {
    sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Writes ucsim's commands for running HEX to ADDRESS into FILE.
ucsim_script() {
    printf 'load "%s"\nbreak %s\nrun\nstate\nquit\n' "$1" "$2" >"$3"
}

# ucsim's instruction count from its state output (its counter starts at one).
ucsim_count() {
    local n
    n=$(sed -n 's/.*Inst= \([0-9]*\).*/\1/p' "$1" | head -n 1)
    [ -n "$n" ] || { echo "$0: no instruction count from ucsim" >&2; cat "$1" >&2; exit 1; }
    echo $((n - 1))
}

# ucsim_compare NAME COUNT PAIRS OUR_COMMAND... -- UCSIM_COMMAND...
# Times PAIRS interleaved pairs and prints one line: both median rates in
# simulated instructions per CPU second and the median ratio. COUNT is the
# instructions our side runs; ucsim's count comes from its own output.
ucsim_compare() {
    local name=$1 count=$2 pairs=$3 i=0 ours=() theirs=() a b uc
    shift 3
    while [ "$1" != "--" ]; do ours+=("$1"); shift; done
    shift
    theirs=("$@")
    : >"$ucsim_work/ratios"
    : >"$ucsim_work/ours"
    : >"$ucsim_work/theirs"
    while [ $i -lt "$pairs" ]; do
        a=$(cpu_seconds "${ours[@]}")
        b=$(cpu_seconds "${theirs[@]}")
        uc=$(ucsim_count "$ucsim_out")
        awk -v c="$count" -v a="$a" -v u="$uc" -v b="$b" -v w="$ucsim_work" 'BEGIN {
            r = c / a; s = u / b
            print r >>(w "/ours"); print s >>(w "/theirs"); print r / s >>(w "/ratios") }'
        i=$((i + 1))
    done
    awk -v n="$name" -v c="$count" -v r="$(median <"$ucsim_work/ours")" \
        -v s="$(median <"$ucsim_work/theirs")" -v q="$(median <"$ucsim_work/ratios")" \
        -v lo="$(sort -g "$ucsim_work/ratios" | head -n 1)" -v hi="$(sort -g "$ucsim_work/ratios" | tail -n 1)" \
        'BEGIN { printf "%-6s %9d instr  ours %6.1f M/s  ucsim %5.2f M/s  ratio %5.1fx  (pairs %.1f..%.1f)\n",
                 n, c, r / 1e6, s / 1e6, q, lo, hi }'
    median <"$ucsim_work/ratios" >>"$ucsim_work/all"
}

ucsim_work=$(mktemp -d)
ucsim_out=$ucsim_work/out
trap 'rm -rf "$ucsim_work"' EXIT
