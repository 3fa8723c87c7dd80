#!/usr/bin/env bash
# The main job on a bundled example: builds the module and the reference host,
# then runs the Ferrow command on a mesh with known defects and shows what it did.
#   scripts/run-example.sh [MESH]      (default: examples/defects.obj)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
mesh="${1:-examples/defects.obj}"
mkdir -p out
out="out/$(basename "${mesh%.*}")-cleaned.${mesh##*.}"
./build/modhost run ./build/ferrow.p "$mesh" -o "$out"
echo "cleaned mesh written to $out"
