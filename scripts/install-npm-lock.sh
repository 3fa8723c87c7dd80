#!/usr/bin/env bash
# Installs the npm packages of SOURCE/package-lock.json (the versions pinned
# there) into DIR/node_modules: the glTF validator the tests run
# (install-gltf-validator.sh) and glTF-Transform, which bench.sh runs. A second
# run finds them there. When the npm registry cannot be reached, it writes why
# into DIR/unavailable and succeeds, so that whoever needs them can say so;
# any other failure is the script's.
#   scripts/install-npm-lock.sh SOURCE DIR
set -euo pipefail

[ $# = 2 ] || { echo "usage: install-npm-lock.sh SOURCE DIR" >&2; exit 2; }
source_dir=$(cd "$1" && pwd)
dir=$2
mkdir -p "$dir"
rm -f "$dir/unavailable"
if [ -d "$dir/node_modules" ] && cmp -s "$source_dir/package-lock.json" "$dir/package-lock.json"; then
  exit 0
fi
for tool in node npm; do
  command -v "$tool" >/dev/null || {
    echo "install-npm-lock.sh: $tool is missing: run scripts/install-deps.sh" >&2
    exit 1
  }
done
cp "$source_dir/package.json" "$source_dir/package-lock.json" "$dir/"
if ! npm ci --no-audit --no-fund --loglevel=error --prefix "$dir" >"$dir/npm.log" 2>&1; then
  if ! npm ping --prefix "$dir" >/dev/null 2>&1; then
    echo "the npm registry cannot be reached, so $(basename "$source_dir") is not installed" \
      "($(tail -n 1 "$dir/npm.log"))" >"$dir/unavailable"
    exit 0
  fi
  cat "$dir/npm.log" >&2
  exit 1
fi
