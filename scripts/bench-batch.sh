#!/usr/bin/env bash
# `modhost batch --jobs N` against `xargs -P N modhost run` on the same files
# and cores, side by side in one run:
#   - 10,000 generated meshes of 100 to 2,000 polygons (OBJ, PLY and STL by
#     turns): files per second of each, the outputs compared byte for byte,
#     and the per-file cost in a worker (the job sent, the input read, the
#     activation and its clean-up, the output written and flushed, the
#     summary handed back and checked: the ledger's "seconds"; the rename and
#     the line come after, on the committer's threads);
#   - a few large meshes among many small ones: the batch (largest first)
#     against xargs given the large files last, as a listing by name may
#     give them, beside the ideal (the files' work spread evenly over N).
# Both write to a scratch folder on the same disk as the inputs.
#
#   scripts/bench-batch.sh [--files 10000] [--jobs N] [--large 4] [--build DIR]
set -euo pipefail
cd "$(dirname "$0")/.."

files=10000
jobs=$(nproc)
large=4
build=build-bench
while [ $# -gt 0 ]; do
  case "$1" in
    --files) files=${2:?--files needs a number}; shift 2 ;;
    --jobs) jobs=${2:?--jobs needs a number}; shift 2 ;;
    --large) large=${2:?--large needs a number}; shift 2 ;;
    --build) build=${2:?--build needs a directory}; shift 2 ;;
    *) echo "bench-batch.sh: unknown option '$1'" >&2; exit 2 ;;
  esac
done
for n in "$files" "$jobs" "$large"; do
  [[ "$n" =~ ^[1-9][0-9]*$ ]] || { echo "bench-batch.sh: '$n' is not a positive number" >&2; exit 2; }
done

if [ ! -x "$build/modhost" ]; then
  scripts/install-deps.sh
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS= >/dev/null
  cmake --build "$build" --target modhost ferrow
fi
modhost=$PWD/$build/modhost
module=$PWD/$build/ferrow.p
work=$build/bench-batch
results=$build/bench-results
mkdir -p "$work" "$results"

# The generator in one process: one interpreter per file would take longer
# than the clean-up itself.
make_set() { # DIR COUNT LARGE
  python3 - "$1" "$2" "$3" <<'PY'
import os, sys
sys.path.insert(0, "scripts")
import make_meshes
folder, count, large = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
os.makedirs(folder, exist_ok=True)
for i in range(count):
    polygons = 100 + (i * 7919) % 1901
    ext = ("obj", "ply", "stl")[i % 3]
    make_meshes.main(["--quiet", "-o", f"{folder}/m{i:05d}.{ext}", "--polygons", str(polygons),
                      "--seed", str(i + 1)])
for i in range(large):  # named to list last
    make_meshes.main(["--quiet", "-o", f"{folder}/z-large{i}.ply", "--format", "ply-binary",
                      "--polygons", "200000", "--seed", str(i + 1)])
PY
}

now() { date +%s.%N; }
# xargs over a listing by name, then the batch, on the same inputs; prints
# "xargs-seconds batch-seconds".
side_by_side() { # INPUTS NAME
  local in=$1 name=$2
  rm -rf "$work/$name-xargs" "$work/$name-batch"
  mkdir -p "$work/$name-xargs"
  local t0 t1 t2
  t0=$(now)
  (cd "$in" && ls) | xargs -P "$jobs" -I{} "$modhost" run "$module" "$in/{}" \
    -o "$work/$name-xargs/{}" --threads 1 --quiet >/dev/null
  t1=$(now)
  "$modhost" batch "$module" "$in" -o "$work/$name-batch" --jobs "$jobs" --quiet
  t2=$(now)
  mv "$work/$name-batch/modhost-batch.jsonl" "$work/$name.jsonl"
  diff -r "$work/$name-xargs" "$work/$name-batch" >/dev/null ||
    { echo "bench-batch.sh: the batch's outputs differ from modhost run's" >&2; exit 1; }
  echo "$(echo "$t1 - $t0" | bc) $(echo "$t2 - $t1" | bc)"
}

# Sets made before are kept (the same arguments make the same files).
[ -d "$work/small" ] && [ "$(ls "$work/small" | wc -l)" = "$files" ] ||
  { rm -rf "$work/small"; echo "== making $files meshes" >&2; make_set "$work/small" "$files" 0; }
[ -d "$work/mixed" ] ||
  { echo "== making $large large meshes and 2000 small ones" >&2; make_set "$work/mixed" 2000 "$large"; }

echo "== $files meshes, $jobs jobs" >&2
read -r small_xargs small_batch < <(side_by_side "$PWD/$work/small" small)
echo "== $large large meshes among 2000 small ones, $jobs jobs" >&2
read -r mixed_xargs mixed_batch < <(side_by_side "$PWD/$work/mixed" mixed)

python3 - "$work" "$files" "$jobs" "$small_xargs" "$small_batch" "$mixed_xargs" "$mixed_batch" \
  >"$results/batch.md" <<'PY'
import json, sys
work, files, jobs = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
sx, sb, mx, mb = map(float, sys.argv[4:8])
def lines(name):
    with open(f"{work}/{name}.jsonl") as f:
        return [json.loads(l) for l in f if '"input"' in l]
small = lines("small")
per_file = sorted(l["seconds"] for l in small)
mixed = lines("mixed")
work_seconds = sum(l["seconds"] for l in mixed)
largest = max(l["seconds"] for l in mixed)
ideal = max(work_seconds / jobs, largest)
print(f"| {files} meshes, {jobs} jobs | seconds | files/s |")
print("|---|---:|---:|")
print(f"| `xargs -P {jobs} modhost run` | {sx:.2f} | {files / sx:.0f} |")
print(f"| `modhost batch --jobs {jobs}` | {sb:.2f} | {files / sb:.0f} |")
print(f"| batch / xargs | | {sx / sb:.2f}x |")
print()
print(f"Per file in a worker (the ledger's seconds): median {per_file[len(per_file) // 2] * 1000:.2f} ms, "
      f"90th percentile {per_file[len(per_file) * 9 // 10] * 1000:.2f} ms, "
      f"mean {sum(per_file) / len(per_file) * 1000:.2f} ms.")
print()
print(f"| {len(mixed)} files, the large ones listed last, {jobs} jobs | seconds |")
print("|---|---:|")
print(f"| the files' work spread evenly over {jobs} (or the largest file, if longer) | {ideal:.2f} |")
print(f"| `xargs -P {jobs} modhost run` (by name: the large files last) | {mx:.2f} |")
print(f"| `modhost batch --jobs {jobs}` (largest first) | {mb:.2f} |")
PY
cat "$results/batch.md"
