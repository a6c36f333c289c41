#!/usr/bin/env bash
# Loses the probe link at every packet of whole scripted tlvdbg sessions (on
# the embedded emulated probe, virtual clock) and checks that each run ends by
# itself, with a message, without a crash or a hang. For each kind of session
# the loss point moves up one packet at a time until the session gets through
# untouched, so every packet it sends is tried once.
# usage: bench/link-loss-sweep.sh [BUILD_DIR] [SESSION...]
#   BUILD_DIR defaults to build/default (an asan build finds memory faults too);
#   sessions: connect memory run breakpoints flash trace vendrik (default: all).
#   vendrik updates a probe that tarn-emu serves and that goes silent after
#   each number of packets in turn, up to all the packets an update sends.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
shift || true
tlvdbg="$build/hosts/debugger/tlvdbg"
vendrik="$build/updater/vendrik"
tarn_emu="$build/emulator/tarn-emu"
if [[ ! -x $tlvdbg ]]; then
    echo "link-loss-sweep: no $tlvdbg (build the tlvdbg target first)" >&2
    exit 2
fi
limit_seconds=60   # one run; a run that needs longer counts as hung
max_points=20000   # a session that never gets through counts as a failure

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Settings files of sessions without a program stay in here too.
export XDG_STATE_HOME="$work/state"
# 0000 INC 30h; 0002 MOV A,30h; 0004 CJNE A,#3,0000; 0007 SJMP 0007
printf ':090000000530E530B403F980FE7F\n:00000001FF\n' >"$work/count.hex"

# Each kind of session: the program's options, then its commands.
ram="--options -U3 --emu-code-ram 0x10000"
program="$work/count.hex"
declare -A sessions_table=(
    [connect]="|FEATURES; RESET; MENU"
    [memory]="$ram|E X:0x10 = 1,2,3; D X:0x0,0x3F; E D:0x30 = 5; D D:0x30,0x3F; R r0 = 1; R; D I:0x80,0xFF"
    [run]="$ram|LOAD $program; T 3; P; G 7; RESET; G 7"
    [breakpoints]="$ram|LOAD $program; BS 2, 2; BS WRITE D:0x30 == 3; BS 4, \"D D:0x30,0x30\"; G; BL; BK *; G 7"
    [flash]="|LOAD $program; T; G 7"
    [trace]="$ram|TRACE 5082 click | ok; LOAD $program; T 2; G 7; HISTORY 8"
    [vendrik]="vendrik"
)
sessions=("$@")
[[ ${#sessions[@]} -eq 0 ]] && sessions=(connect memory run breakpoints flash trace vendrik)

# One vendrik update against a tarn-emu probe that answers n command packets
# (-1: all); sets out, rc and log (the daemon's --verbose packet log).
vendrik_once() {
    local n=$1 usb="$work/usb-$1" loss=()
    ((n >= 0)) && loss=(--lose-link-after "$n")
    mkdir -m 700 "$usb"
    TLV_USB_DIR="$usb" "$tarn_emu" --folder tarn0 --firmware 4.02 "${loss[@]}" --verbose \
        2>"$usb.log" &
    local daemon=$!
    for _ in $(seq 500); do grep -q serving "$usb.log" 2>/dev/null && break; sleep 0.01; done
    out=$(TLV_USB_DIR="$usb" timeout "$limit_seconds" "$vendrik" --batch --load --virtual-clock \
        2>&1 </dev/null)
    rc=$?
    kill "$daemon" 2>/dev/null
    wait "$daemon" 2>/dev/null
    log=$(cat "$usb.log")
    rm -rf "$usb" "$usb.log"
}

# Every loss point of an update: each run ends by itself with its result or
# a reason, never hangs or crashes. Only a probe silent from the start (it
# gets the start image) or one that answered everything that needs an answer
# may be reported updated.
sweep_vendrik() {
    if [[ ! -x $vendrik || ! -x $tarn_emu ]]; then
        result="no $vendrik or $tarn_emu (build them first)"
        n=0
        return
    fi
    vendrik_once -1
    local packets
    packets=$(grep -c '^-> ' <<<"$log")
    n=0
    result=""
    while ((n <= packets)); do
        vendrik_once "$n"
        if ((rc == 124)); then
            result="hung when the probe went silent after $n packets"
        elif ((rc >= 128)) || grep -q "ERROR: AddressSanitizer\|runtime error:" <<<"$out"; then
            result="crashed (exit $rc) when the probe went silent after $n packets"
        elif ((rc == 1)) && grep -q "^vendrik: " <<<"$out"; then
            ((n++))
            continue
        elif ((rc == 0)) && { ((n == 0)) || ((n >= packets - 1)); }; then
            ((n++))
            continue
        elif ((rc == 0)); then
            result="reported success when the probe went silent after $n of $packets packets"
        else
            result="ended with exit $rc and no reason when the probe went silent after $n packets"
        fi
        break
    done
    [[ -z $result ]] && result="ok"
}

# Every loss point of one tlvdbg session; sets n, out and result.
sweep_tlvdbg() {
    local options=${sessions_table[$1]%%|*} commands=${sessions_table[$1]#*|}
    n=0
    result=""
    while ((n <= max_points)); do
        # shellcheck disable=SC2086  # the options are words
        out=$(timeout "$limit_seconds" "$tlvdbg" --virtual-clock $options \
            --emu-lose-link "$n" -c "$commands" 2>&1 </dev/null)
        rc=$?
        if ((rc == 124)); then
            result="hung when the link was lost after $n packets"
        elif ((rc >= 128)) || grep -q "ERROR: AddressSanitizer\|runtime error:" <<<"$out"; then
            result="crashed (exit $rc) when the link was lost after $n packets"
        elif grep -q "lost the probe\|could not be started" <<<"$out"; then
            ((n++))
            continue
        elif ((rc == 0)); then
            result="ok"
        else
            result="ended with exit $rc and no message when the link was lost after $n packets"
        fi
        break
    done
    ((n > max_points)) && result="never got through $max_points loss points"
}

total=0
failures=0
for s in "${sessions[@]}"; do
    if [[ -z ${sessions_table[$s]+x} ]]; then
        echo "link-loss-sweep: unknown session $s" >&2
        exit 2
    fi
    if [[ $s == vendrik ]]; then
        sweep_vendrik
    else
        sweep_tlvdbg "$s"
    fi
    total=$((total + n))
    printf '%-12s %6d loss points tried: %s\n' "$s" "$n" "$result"
    if [[ $result != ok ]]; then
        failures=$((failures + 1))
        printf '%s\n' "$out" | tail -20 | sed 's/^/    /'
    fi
done
printf 'total        %6d loss points tried, %d session kind(s) failed\n' "$total" "$failures"
((failures == 0))
