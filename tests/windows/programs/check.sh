#!/usr/bin/env bash
# The Windows programs end to end under Wine, against the native build where
# the output must be the same.
#   check.sh <case> <windows build dir> <native build dir> [objdump]
# Exit 77 (skipped) when what a case compares against is not built.
set -uo pipefail
case_name=$1
win=$(realpath "$2")
native=$3
objdump=${4:-objdump}
src=$(realpath "$(dirname "$0")/../../..")
export WINEDEBUG=-all
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*"; exit 1; }
need_native() {
  [ -x "$native/$1" ] || { echo "skipped: no native $1 in $native (build the default preset)"; exit 77; }
}
# Same text whatever the build: CRLF to LF, each build folder to one name.
normalise() { sed -e 's/\r*$//' -e "s|$win|<build>|g" -e "s|$native|<build>|g" \
                  -e 's|Z:\\|/|g'; }
same() {  # same <what> <native output> <windows output>
  if ! diff -u "$2" "$3" > "$work/diff"; then
    head -60 "$work/diff"
    fail "$1: the Windows output differs from the native one"
  fi
  echo "ok: $1: $(wc -l < "$3") lines, the same on both"
}

case $case_name in
  tlvdbg-demo)
    # The scripted demo through TELVORA.DLL on the embedded probe.
    need_native hosts/debugger/tlvdbg
    for build in "$native" "$win"; do
      sed "s|build/default|$build|g" "$src/hosts/debugger/demo.tlv" > "$work/demo-$(basename "$build").tlv"
    done
    (cd "$src" && "$native/hosts/debugger/tlvdbg" --virtual-clock --source-dir examples \
        --script "$work/demo-$(basename "$native").tlv") 2>/dev/null | normalise > "$work/linux.txt"
    [ "${PIPESTATUS[0]}" -eq 0 ] || fail "native tlvdbg failed"
    (cd "$src" && wine "$win/hosts/debugger/tlvdbg.exe" --virtual-clock --source-dir examples \
        --script "$work/demo-$(basename "$win").tlv") 2>"$work/err.txt" | normalise > "$work/windows.txt"
    rc=${PIPESTATUS[0]}
    [ "$rc" -eq 0 ] || { cat "$work/err.txt" "$work/windows.txt" | tail -30; fail "tlvdbg.exe exit $rc"; }
    grep -q "Flash Verify Done" "$work/windows.txt" || fail "no flash download in the Windows run"
    same "tlvdbg demo" "$work/linux.txt" "$work/windows.txt"
    ;;
  tlvsim-uart)
    # The UART examples through TLV51.DLL.
    need_native hosts/simulator/tlvsim
    for example in uart_t1 uart_t2 echo; do
      cmds="LOAD <ex>/$example.ihx; G; MENU Uart 0"
      [ $example = echo ] && cmds="LOAD <ex>/$example.ihx; S0IN = \"hello, TLV51\\n\"; T 100000"
      "$native/hosts/simulator/tlvsim" --oscillator 11059200 -c "${cmds//<ex>/$native/examples}" \
        2>/dev/null | normalise > "$work/linux.txt"
      wine "$win/hosts/simulator/tlvsim.exe" --oscillator 11059200 -c "${cmds//<ex>/$win/examples}" \
        2>"$work/err.txt" | normalise > "$work/windows.txt"
      rc=${PIPESTATUS[0]}
      [ "$rc" -eq 0 ] || { cat "$work/err.txt"; tail -20 "$work/windows.txt"; fail "tlvsim.exe $example: exit $rc"; }
      grep -q "^Loaded" "$work/windows.txt" || { cat "$work/err.txt"; fail "$example: not loaded"; }
      same "tlvsim $example" "$work/linux.txt" "$work/windows.txt"
    done
    ;;
  pollax-crlf)
    # A TOOLS.INI with CRLF line ends keeps them and every other line.
    printf '[C51]\r\nTDRV0=BIN\\MON51.DLL ("Monitor")\r\n[UV2]\r\nCDB0=UV2\\C51.CDB ("Generic")\r\n' \
      > "$work/TOOLS.INI"
    cp "$work/TOOLS.INI" "$work/before.ini"
    (cd "$work" && wine "$win/installer/pollax.exe" a) || fail "pollax.exe a failed"
    grep -q 'TELVORA' "$work/TOOLS.INI" || fail "no TELVORA entry added"
    if grep -q $'[^\r]$' "$work/TOOLS.INI"; then
      cat -A "$work/TOOLS.INI"; fail "a line lost its CR"
    fi
    while IFS= read -r line; do
      grep -qxF -- "$line" "$work/TOOLS.INI" || fail "line lost: $line"
    done < "$work/before.ini"
    (cd "$work" && wine "$win/installer/pollax.exe" d) || fail "pollax.exe d failed"
    cmp -s "$work/TOOLS.INI" "$work/before.ini" || { cat -A "$work/TOOLS.INI"; fail "d did not restore the file"; }
    echo "ok: pollax.exe adds and removes its entries, CRLF kept"
    ;;
  vendrik-batch)
    # The updater writes new firmware into the probe embedded in it.
    (cd "$work" && wine "$win/updater/vendrik.exe" --batch --load --virtual-clock \
        --emulated-probe 3.11 < /dev/null) > "$work/out.txt" 2>&1
    rc=$?
    [ $rc -eq 0 ] || { cat "$work/out.txt"; fail "vendrik.exe exit $rc"; }
    grep -q "TARN programming succeeded" "$work/out.txt" || { cat "$work/out.txt"; fail "no success box"; }
    grep -q "runs firmware 4.37" "$work/out.txt" || { cat "$work/out.txt"; fail "firmware not updated"; }
    echo "ok: vendrik.exe updated the embedded probe from 3.11 to 4.37"
    ;;
  *) fail "unknown case $case_name" ;;
esac
