#!/usr/bin/env bash
# The whole native test suite built with AddressSanitizer and
# UndefinedBehaviorSanitizer (clang) in build-asan; any finding stops the test
# that met it, so a clean run means 0 findings.
#   scripts/test-sanitizers.sh [extra cmake arguments]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

cmake -S . -B build-asan -G Ninja \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFERROW_SANITIZE=ON -DFERROW_BUILD_BENCH=OFF "$@" >/dev/null
cmake --build build-asan

# handle_segv=0: a faulty test module's crash must reach modhost as the signal
# it is, as in a plain build; ASan's handler would turn it into an exit status.
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:handle_segv=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# Left out: the tests of what the shipped files are made of (no static
# constructors, one exported symbol) and of building a plug-in against the
# installed SDK with plain flags (install., and examples. for the example
# plug-ins); an instrumented build changes exactly that. Also the tests that
# run modhost under a Slurm cluster of their own (cluster.): they hold the
# scheduler's side, and preload a plain shim the instrumented modhost cannot
# take; the batch itself is under the sanitizers in modhost_batch_run.
ctest --test-dir build-asan --output-on-failure -j "$(nproc)" \
  -E '^(module\.ModuleBinary\.|install\.|examples\.|cluster\.)'
echo "sanitizers: every test passed with ASan and UBSan, 0 findings"
