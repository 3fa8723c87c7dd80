#!/usr/bin/env bash
# The whole test suite: the format check, the native build and its tests, the same module and
# library tests on the 32-bit Windows DLL under Wine, the sanitizer build, the
# ThreadSanitizer build of the threaded engine work,
# valgrind over the module's end-to-end tests, and a bounded run of each fuzzer.
#   scripts/test.sh            everything
#   scripts/test.sh --native   only the native build and its tests
set -euo pipefail
cd "$(dirname "$0")/.."

only_native=0
[ "${1:-}" = "--native" ] && only_native=1

step() { printf '\n==== %s\n' "$*"; }

step "format"
scripts/check-format.sh

step "native build and tests"
scripts/build.sh
# The cluster tests (tests/cluster) start Slurm's daemons, which need root: as
# root, and in CI, their packages are installed and a missing part fails them.
if [ "$(id -u)" = 0 ] || [ -n "${CI:-}" ]; then
  scripts/install-deps.sh --cluster
  export FERROW_REQUIRE_SLURM=1
fi
ctest --test-dir build --output-on-failure -j "$(nproc)"

[ "$only_native" = 1 ] && exit 0

for stage in test-windows test-sanitizers test-tsan test-valgrind fuzz; do
  if [ -x "scripts/$stage.sh" ]; then
    step "$stage"
    "scripts/$stage.sh"
  fi
done
