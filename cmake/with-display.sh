#!/usr/bin/env bash
# Runs a command on an X server of its own, so the windows of tests that run
# at the same time never share a display, and with a Wine prefix of its own:
# a Wine server already running in the shared prefix may have started
# without a display, and then no window of a later process opens. Without
# Xvfb the command runs as it is (a test that needs a display then skips its
# window cases).
#
# usage: cmake/with-display.sh <command> [<argument>...]
set -uo pipefail
if [[ $# -lt 1 || $1 == --help || $1 == -h ]]; then
    sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//'
    [[ $# -ge 1 ]] && exit 0 || exit 2
fi
command -v Xvfb >/dev/null || exec "$@"

work=$(mktemp -d)
xvfb=
cleanup() {
    command -v wineserver >/dev/null && WINEPREFIX="$work/wine" wineserver -k 2>/dev/null
    [[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
# Xvfb picks a free display and writes its number once it accepts clients.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
read -r number <"$work/display" || { echo "Xvfb did not start:" >&2; cat "$work/xvfb.log" >&2; exit 1; }
DISPLAY=:$number WINEPREFIX="$work/wine" "$@"
