#!/usr/bin/env bash
# The report page's costs on the 1-million-polygon benchmark mesh (goals:
# writing it adds at most 30 % to the run, the page is at most 1.5 times the
# mesh's binary PLY, and headless Chromium loads and draws it within 3 s).
# Builds modhost and ferrow.p in Release; the table goes to standard output and
# to build-bench/bench-results/report.md.
#   scripts/bench-report.sh [--polygons N] [--runs R] [--build DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-bench
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=${2:?--build needs a directory}; shift 2 ;;
    --polygons|--runs) args+=("$1" "${2:?$1 needs a number}"); shift 2 ;;
    *) echo "bench-report.sh: unknown option '$1'" >&2; exit 2 ;;
  esac
done
scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS= >/dev/null
cmake --build "$build" --target modhost ferrow
mkdir -p "$build/bench-results"
python3 bench/report_bench.py "$build/modhost" "$build/ferrow.p" "$build/bench-meshes" "${args[@]}" |
  tee "$build/bench-results/report.md"
