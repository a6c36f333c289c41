#!/usr/bin/env bash
# Screenshots of the driver's setup dialogs as real windows under Wine, on a
# private X server, plus the window cases of the Windows ui tests, which need
# a display.
#
# usage: scripts/windows-dialog-shots.sh <win64-build-folder> [<output-folder>]
#   Writes <name>.png and <name>-positions.txt for each dialog into the output
#   folder (default: <build>/test-output/dialogs). Needs wine, Xvfb and
#   ImageMagick; exits 77 (skipped) when one is missing.
set -uo pipefail

if [[ $# -lt 1 || $1 == --help || $1 == -h ]]; then
    sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'
    [[ $# -ge 1 ]] && exit 0 || exit 2
fi
build=$1
out=${2:-$build/test-output/dialogs}
shots=$build/tests/windows/ui/dialog_shots.exe
tests=$build/tests/windows/ui/windows_ui_tests.exe

for tool in wine Xvfb import convert; do
    if ! command -v "$tool" >/dev/null; then
        echo "skipped: $tool is not installed" >&2
        exit 77
    fi
done
for program in "$shots" "$tests"; do
    [[ -f $program ]] || { echo "missing $program (build it first)" >&2; exit 2; }
done

# On an X server of its own, started by the display launcher of the tests.
if [[ -z ${TLV_SHOTS_ON_DISPLAY:-} ]]; then
    TLV_SHOTS_ON_DISPLAY=1 exec "$(dirname "$0")/../cmake/with-display.sh" "$0" "$@"
fi
export WINEDEBUG=-all

mkdir -p "$out"
# Absolute paths: the window cases run from the output folder.
out=$(cd "$out" && pwd)
shots=$(cd "$(dirname "$shots")" && pwd)/$(basename "$shots")
tests=$(cd "$(dirname "$tests")" && pwd)/$(basename "$tests")
rm -f "$out"/*.png "$out"/*-positions.txt "$out"/window-cases.xml

status=0
done_line=
# Inside a Wine desktop of its own (Wine draws the window frames there, as no
# window manager runs; the name keeps runs that share a Wine prefix apart) the
# program announces each shown window and keeps it open until told.
coproc SHOTS { wine explorer "/desktop=tlvshots$$,1024x768" "$shots" --wait "$out" 2>&1; }
shots_pid=$SHOTS_PID
while IFS= read -r line <&"${SHOTS[0]}"; do
    line=${line%$'\r'}
    if [[ $line == SHOWN\ * ]]; then
        read -r _ name x y w h <<<"$line"
        import -window root -crop "${w}x${h}+${x}+${y}" +repage "$out/$name.png" || status=1
        echo "captured $out/$name.png (${w}x${h})"
        echo next >&"${SHOTS[1]}"
    elif [[ $line == DONE\ * ]]; then
        done_line=$line
    else
        echo "$line"
    fi
done
wait "$shots_pid"
if [[ $done_line != "DONE 0" ]]; then
    echo "dialog_shots failed (${done_line:-no result})" >&2
    status=1
fi

for name in CSetupTelvora CSetupFlashTelvora CVoltageForm-question CVoltageForm-settings; do
    png=$out/$name.png
    if [[ ! -s $png ]]; then
        echo "no screenshot $png" >&2
        status=1
    elif [[ $(convert "$png" -format '%[fx:standard_deviation]' info:) == 0 ]]; then
        echo "blank screenshot $png" >&2
        status=1
    fi
done

# The window cases run in a desktop of their own too: a Wine prefix's default
# desktop belongs to whichever process made it, maybe one without a display.
# The desktop does not hand the exit status back; the XML report does.
(cd "$out" && wine explorer "/desktop=tlvui$$,1024x768" "$tests" \
    --gtest_filter='WindowsDialog.*:WindowsMessageBox.*' --gtest_output=xml:window-cases.xml 2>&1)
report=$out/window-cases.xml
if ! grep -q '<testsuites [^>]*failures="0"[^>]*errors="0"' "$report" 2>/dev/null ||
    grep -q 'result="skipped"' "$report"; then
    echo "window cases failed or did not run (report: $report)" >&2
    status=1
fi
exit $status
