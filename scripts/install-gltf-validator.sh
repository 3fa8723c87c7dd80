#!/usr/bin/env bash
# Installs the Khronos glTF validator (npm gltf-validator, the version pinned in
# tests/gltf_validator/package-lock.json) into DIR/node_modules, for the tests
# that check the glTF files modhost writes. A second run finds it there.
# When the npm registry cannot be reached, it writes why into DIR/unavailable
# and succeeds, so that those tests skip with that message; any other failure
# is the script's.
#   scripts/install-gltf-validator.sh DIR
set -euo pipefail

[ $# = 1 ] || { echo "usage: install-gltf-validator.sh DIR" >&2; exit 2; }
dir=$1
source_dir=$(cd "$(dirname "$0")/../tests/gltf_validator" && pwd)
mkdir -p "$dir"
rm -f "$dir/unavailable"
if [ -f "$dir/node_modules/gltf-validator/package.json" ] &&
   cmp -s "$source_dir/package-lock.json" "$dir/package-lock.json"; then
  exit 0
fi
for tool in node npm; do
  command -v "$tool" >/dev/null || {
    echo "install-gltf-validator.sh: $tool is missing: run scripts/install-deps.sh" >&2
    exit 1
  }
done
cp "$source_dir/package.json" "$source_dir/package-lock.json" "$dir/"
if ! npm ci --no-audit --no-fund --loglevel=error --prefix "$dir" >"$dir/npm.log" 2>&1; then
  if ! npm ping --prefix "$dir" >/dev/null 2>&1; then
    echo "the npm registry cannot be reached, so gltf-validator is not installed" \
      "($(tail -n 1 "$dir/npm.log"))" >"$dir/unavailable"
    exit 0
  fi
  cat "$dir/npm.log" >&2
  exit 1
fi
