#!/usr/bin/env bash
# Builds the fuzz preset and runs every libFuzzer target for a fixed number of
# executions (or until its time cap), one after another, then prints per
# target: executions, coverage (edges and features), crashes and whether the
# execution count was reached. Corpora grow in build/fuzz/corpus/<target>
# (started from fuzz/seeds/<target> and, for the symbol readers, the SDCC
# examples' linker files); a crash leaves its input in build/fuzz/crashes/.
# usage: bench/fuzz-all.sh [RUNS] [SECONDS] [TARGET...]
#   RUNS     executions per target (default 10000000)
#   SECONDS  time cap per target (default 600)
#   TARGET   only these targets (default: all)
set -uo pipefail
cd "$(dirname "$0")/.."
runs=${1:-10000000}
seconds=${2:-600}
shift 2 2>/dev/null || shift $#
build=build/fuzz

if ! command -v clang++ >/dev/null; then
    echo "fuzz-all: clang++ is needed (apt-get install clang)" >&2
    exit 2
fi
cmake --preset fuzz >/dev/null || exit 2
# Only the fuzz targets (and what they link), not the whole tree.
cmake --build "$build" -j "$(nproc)" --target fuzz_targets >"$build.log" 2>&1 || {
    tail -30 "$build.log" >&2
    exit 2
}

mapfile -t targets < <(find "$build/fuzz" -type f -name '*_fuzz' -perm -u+x -printf '%f\n' | sort)
if (($# > 0)); then targets=("$@"); fi

# The symbol readers start from real SDCC output: one selector byte, then a file.
seed_symbols() {
    local dir=$1 i=0 f
    for f in build/default/examples/*.map build/default/examples/*.noi build/default/examples/*.cdb; do
        [[ -f $f ]] || continue
        case $f in
            *.map) printf '\x00' ;; *.noi) printf '\x01' ;; *.cdb) printf '\x02' ;;
        esac >"$dir/example-$i" && head -c 65536 "$f" >>"$dir/example-$i"
        i=$((i + 1))
    done
}

printf '%-30s %12s %8s %8s %8s  %s\n' target executions edges features crashes note
failures=0
for t in "${targets[@]}"; do
    binary=$(find "$build/fuzz" -type f -name "$t" | head -1)
    if [[ -z $binary ]]; then
        echo "fuzz-all: no target $t" >&2
        failures=$((failures + 1))
        continue
    fi
    corpus="$build/corpus/$t"
    crashes="$build/crashes/$t"
    mkdir -p "$corpus" "$crashes"
    [[ -d fuzz/seeds/$t ]] && cp -n fuzz/seeds/"$t"/* "$corpus"/ 2>/dev/null
    [[ $t == symbols_readers_fuzz ]] && seed_symbols "$corpus"
    log="$build/$t.log"
    stamp="$build/$t.started"
    : >"$stamp"  # crashes newer than this are this run's
    "$binary" -runs="$runs" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$crashes/" -max_len=8192 "$corpus" >"$log" 2>&1
    rc=$?
    execs=$(awk '/stat::number_of_executed_units/ {print $2}' "$log" | tail -1)
    edges=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | awk '{print $2}')
    features=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | awk '{print $2}')
    found=$(find "$crashes" -type f -newer "$stamp" | wc -l)
    note=""
    if ((rc != 0)); then
        note="stopped (exit $rc): see $log"
        failures=$((failures + 1))
    elif ((${execs:-0} < runs)); then
        note="time cap reached before $runs executions"
    fi
    printf '%-30s %12s %8s %8s %8s  %s\n' "$t" "${execs:-?}" "${edges:-?}" "${features:-?}" \
        "$found" "$note"
done
((failures == 0))
