#!/usr/bin/env bash
# Checks that every C and C++ file of the tree is laid out as .clang-format
# says (clang-format --dry-run -Werror) and names each one that is not.
#
# usage: scripts/format-check.sh
#   Exit codes: 0 all formatted, 1 some file is not (or no clang-format),
#   2 bad usage. Mend a file with clang-format -i <file>.
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ $# -gt 0 ]]; then
    sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//'
    [[ $1 == --help || $1 == -h ]] && exit 0 || exit 2
fi
if ! command -v clang-format >/dev/null; then
    echo "format-check: clang-format is not installed (TLV_FORMAT_CHECK=1 scripts/setup.sh)" >&2
    exit 1
fi
files=$(git ls-files '*.c' '*.cpp' '*.h' | wc -l)
git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
echo "format-check: $files files as .clang-format lays them out"
