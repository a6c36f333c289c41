#!/usr/bin/env bash
# Packages the VS Code extension (editors/vscode) as a .vsix with
# @vscode/vsce from the npm registry: scripts/package-vscode.sh [out-dir]
# (default build/vscode). Needs node and npm (scripts/setup.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build/vscode}
vsce_version=3.2.2
command -v npx >/dev/null || { echo "package-vscode: npx not found (install node and npm)" >&2; exit 2; }
mkdir -p "$out"
out=$(cd "$out" && pwd)
# vsce packs the folder it runs in: a copy, so nothing lands in the sources.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$root/editors/vscode/." "$work/"
cd "$work"
name=$(node -p "const p = require('./package.json'); p.name + '-' + p.version")
npx --yes "@vscode/vsce@$vsce_version" package --no-dependencies --allow-missing-repository \
  --skip-license --out "$out/$name.vsix"
echo "package-vscode: $out/$name.vsix"
