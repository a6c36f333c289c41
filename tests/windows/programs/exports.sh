#!/usr/bin/env bash
# A built Windows binary's export and import tables, read with objdump -p:
#   exports.sh <objdump> <pe format> <file> [<file.def> | export names...]
# The exports are exactly the names given (ordinals are the linker's), and the
# imports are Windows system DLLs only: the C and C++ runtimes are linked in.
set -uo pipefail
objdump=$1 format=$2 file=$3
shift 3
dump=$("$objdump" -p "$file") || { echo "FAIL: cannot read $file"; exit 1; }
status=0

grep -q "file format $format" <<<"$dump" || { echo "FAIL: $file is not $format"; status=1; }

# Export names from the "[Ordinal/Name Pointer] Table" block.
actual=$(awk '/\[Ordinal\/Name Pointer\] Table/ {on=1; next} on && /^\s*$/ {on=0}
              on {print $NF}' <<<"$dump" | sort)
if [ $# -eq 1 ] && [[ $1 == *.def ]]; then
  expected=$(awk '/^EXPORTS/ {on=1; next} on && NF {print $1}' "$1" | sort)
else
  expected=$(printf '%s\n' "$@" | sed '/^$/d' | sort)
fi
if [ "$actual" != "$expected" ]; then
  echo "FAIL: exports of $(basename "$file")"
  diff <(echo "$expected") <(echo "$actual")
  status=1
fi

allowed='^(kernel32|user32|gdi32|advapi32|setupapi|comctl32|shell32|ole32|oleaut32|msvcrt|ucrtbase|ws2_32|api-ms-win-[a-z0-9-]+)\.dll$'
while read -r dll; do
  if ! grep -Eqi "$allowed" <<<"$dll"; then
    echo "FAIL: $(basename "$file") imports $dll, which is not a Windows system DLL"
    status=1
  fi
done < <(awk '/DLL Name:/ {print $3}' <<<"$dump")

[ $status -eq 0 ] && echo "ok: $(basename "$file"): $format, exports [$(echo $actual)], imports [$(awk '/DLL Name:/ {printf "%s ", $3}' <<<"$dump")]"
exit $status
