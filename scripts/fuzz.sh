#!/usr/bin/env bash
# Builds the libFuzzer harnesses (clang, ASan, UBSan) in build-fuzz and runs each
# for a bounded time, starting from its seed corpus in fuzz/corpus/<harness>/.
# New inputs the fuzzer keeps go to build-fuzz/corpus/<harness>/; a crash or a
# contract finding stops with its input in build-fuzz/findings/.
#   scripts/fuzz.sh [SECONDS]   (per harness; default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
  echo "fuzz.sh: SECONDS must be a positive whole number, not '$seconds'" >&2
  exit 2
fi
scripts/install-deps.sh

cmake -S . -B build-fuzz -G Ninja \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFERROW_FUZZ=ON -DFERROW_BUILD_BENCH=OFF >/dev/null
harnesses=()
for h in activation library mesh_reader gltf_reader command_line; do
  if ninja -C build-fuzz -t query "fuzz_$h" >/dev/null 2>&1; then harnesses+=("$h"); fi
done
cmake --build build-fuzz --target "${harnesses[@]/#/fuzz_}"

export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
mkdir -p build-fuzz/findings build-fuzz/logs
summary=()
status=0
for h in "${harnesses[@]}"; do
  mkdir -p "build-fuzz/corpus/$h"
  log="build-fuzz/logs/$h.log"
  echo "fuzzing $h for ${seconds}s"
  set +e
  "build-fuzz/fuzz/fuzz_$h" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="build-fuzz/findings/$h-" "build-fuzz/corpus/$h" "fuzz/corpus/$h" >"$log" 2>&1
  rc=$?
  set -e
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if [ "$rc" -ne 0 ]; then
    status=1
    summary+=("$(printf '%-14s %12s executions  FINDING (exit %d), see %s' "$h" "${runs:-?}" "$rc" "$log")")
    grep -E 'ERROR|runtime error|contract finding|Test unit written' "$log" | head -5 || true
  else
    summary+=("$(printf '%-14s %12s executions  no findings' "$h" "${runs:-?}")")
  fi
done
echo; printf '%s\n' "${summary[@]}"
exit "$status"
