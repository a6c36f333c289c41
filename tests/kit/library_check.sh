#!/usr/bin/env bash
# A library the kit ships: needs no library of ours, searches no folder but
# its own ($ORIGIN), and exports exactly the names of its .def file.
# usage: library_check.sh LIBRARY DEF-FILE
set -uo pipefail
library=$1
def=$2
status=0
dynamic=$(readelf -d "$library") || exit 1
if grep -E 'RPATH|RUNPATH' <<<"$dynamic" | grep -v '\[\$ORIGIN[^]:]*\]' | grep -q .; then
    echo "$library searches folders outside \$ORIGIN:" >&2
    grep -E 'RPATH|RUNPATH' <<<"$dynamic" >&2
    status=1
fi
# Read once: grep -q stopping early would end ldconfig with SIGPIPE.
system=$(ldconfig -p)
for needed in $(sed -n 's/.*Shared library: \[\(.*\)\]/\1/p' <<<"$dynamic"); do
    if ! grep -q "^[[:space:]]*$needed " <<<"$system"; then
        echo "$library needs $needed, which is no system library" >&2
        status=1
    fi
done
want=$(sed -n '/^EXPORTS/,$p' "$def" | tail -n +2 | awk 'NF { print $1 }' | sort)
have=$(nm -D --defined-only "$library" | awk '{ print $3 }' | sort)
if [[ $want != "$have" ]]; then
    echo "$library exports differ from $def:" >&2
    diff <(echo "$want") <(echo "$have") >&2
    status=1
fi
exit $status
