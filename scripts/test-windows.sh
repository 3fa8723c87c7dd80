#!/usr/bin/env bash
# The Windows half of the suite: builds ferrow.p as the host loads it, a 32-bit
# Windows DLL (MinGW-w64 cross toolchain, preset windows-i686), with the library
# and the tests, and runs the tests under Wine against the real DLL; then runs
# the DLL under the native modhost against the native module (tests/wine).
#   scripts/test-windows.sh [build-dir]    default: build-windows-i686
# Extra ctest arguments can go in CTEST_ARGS (e.g. CTEST_ARGS="-R windows").
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-windows-i686}
reruns=$build/wine-prefix.reruns.log

scripts/install-deps.sh --windows
cmake --preset windows-i686 -B "$build" >/dev/null
cmake --build "$build"

rm -f "$reruns"
status=0
# shellcheck disable=SC2086
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" ${CTEST_ARGS:-} || status=$?
# The DLL under the native modhost, judged as the native module is
# (tests/wine): it needs the native build beside this one.
[ -x build/modhost ] || scripts/build.sh
cmake --build build
FERROW_REQUIRE_WINE=1 FERROW_WINDOWS_BUILD=$(realpath "$build") ctest --test-dir build --output-on-failure -R '^wine\.' || status=$?
if [ -s "$reruns" ]; then
    echo "test-windows.sh: Wine itself crashed in $(wc -l <"$reruns") test run(s), which were" \
        "run again (see $reruns)"
fi
exit "$status"
