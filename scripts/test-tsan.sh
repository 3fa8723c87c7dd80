#!/usr/bin/env bash
# The engine's threaded work and the progress line's drawing thread under
# ThreadSanitizer (GCC's: the engine's C++20 is past what the installed clang
# compiles) in build-tsan: only the engine's and the host's tests are built,
# and only the tests that run commands on several threads or draw the progress
# line are run, so the stage stays short. Any data race fails the test that
# met it.
#   scripts/test-tsan.sh [extra cmake arguments]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

cmake -S . -B build-tsan -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFERROW_SANITIZE_THREAD=ON -DFERROW_BUILD_BENCH=OFF "$@" \
  >/dev/null
cmake --build build-tsan --target modhost_engine_tests modhost_host_tests

export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
ctest --test-dir build-tsan --output-on-failure -j "$(nproc)" \
  -R '^(modhost_engine\.(MergePointsThreads|CommandThreads|ParallelParts|MergePoints)|modhost_host\.(ProgressLine|RunProgress))'
echo "tsan: the threaded engine and progress line tests passed with ThreadSanitizer, 0 findings"
