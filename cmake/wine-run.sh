#!/usr/bin/env bash
# Runs a Windows test program under Wine for CTest. Now and then Wine itself
# fails to start a process when the machine is busy: the program then exits
# without a word. A test program always prints, so only a silent failure is
# tried again; a program that ran and failed is reported as it is.
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
for attempt in 1 2 3; do
  wine "$@" > "$out" 2> "$err"
  rc=$?
  if [ $rc -eq 0 ] || [ -s "$out" ]; then
    cat "$out"
    cat "$err" >&2
    exit $rc
  fi
  echo "wine-run: Wine started nothing (exit $rc, no output), attempt $attempt" >&2
  sleep 1
done
exit $rc
