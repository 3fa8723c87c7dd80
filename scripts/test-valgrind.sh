#!/usr/bin/env bash
# Valgrind memcheck over the module's end-to-end tests (tests/module): each
# test runs in its own process under memcheck, as ctest runs it, and must give
# 0 errors and 0 definite or indirect leaks.
#   scripts/test-valgrind.sh [ctest name regex]   (default: ^module\.)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
pattern="${1:-^module\\.}"

cmake -S . -B build-valgrind -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DFERROW_BUILD_BENCH=OFF >/dev/null
cmake --build build-valgrind

mkdir -p build-valgrind/memcheck
# Each test's command as ctest would run it, then the same under memcheck.
ctest --test-dir build-valgrind -R "$pattern" --show-only=json-v1 >build-valgrind/memcheck/tests.json
python3 - "$(nproc)" <<'PY'
import concurrent.futures, json, os, re, subprocess, sys

jobs = int(sys.argv[1])
tests = json.load(open("build-valgrind/memcheck/tests.json"))["tests"]
if not tests:
    sys.exit("test-valgrind: no test matches")
valgrind = ["valgrind", "--tool=memcheck", "--error-exitcode=99", "--leak-check=full",
            "--errors-for-leak-kinds=definite,indirect", "--show-leak-kinds=definite,indirect",
            "--track-origins=yes", "--quiet"]

def run(test):
    name = test["name"]
    cwd = None
    env = dict(os.environ)
    for prop in test.get("properties", []):
        if prop["name"] == "WORKING_DIRECTORY":
            cwd = prop["value"]
        elif prop["name"] == "ENVIRONMENT":
            for pair in prop["value"]:
                key, _, value = pair.partition("=")
                env[key] = value
    log = os.path.join("build-valgrind/memcheck", re.sub(r"[^A-Za-z0-9._-]+", "_", name) + ".log")
    with open(log, "w") as out:
        rc = subprocess.call(valgrind + ["--log-fd=1"] + test["command"], cwd=cwd, env=env,
                             stdout=out, stderr=subprocess.STDOUT)
    return name, rc, log

failed = []
with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
    for name, rc, log in pool.map(run, tests):
        if rc != 0:
            failed.append((name, rc, log))
            print(f"FAILED {name} (exit {rc}); see {log}")
for name, rc, log in failed[:3]:
    sys.stdout.write(open(log).read()[-4000:])
print(f"valgrind: {len(tests) - len(failed)} of {len(tests)} tests clean "
      f"(0 memcheck errors, 0 definite or indirect leaks)" if not failed else
      f"valgrind: {len(failed)} of {len(tests)} tests not clean")
sys.exit(1 if failed else 0)
PY
