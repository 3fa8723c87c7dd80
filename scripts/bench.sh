#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them all, pinned to one core:
#   - call_bench: the library's cost per host call and per activation of ferrow.p
#   - ngon_bench: TRIPLE's triangulation of one face of 1,000 to 100,000 corners
#   - mesh_bench: the reference host reading, cleaning up and writing generated
#     meshes of every size, in every format, one process per file; and the
#     same OBJ with a texture coordinate and a normal on every corner
#     (make_meshes.py --attributes, format "obj-attributes"), up to 1,000,000
#     polygons (the 10 million file would be 2.3 GB); and a PLY of floats only
#     (coordinates, normals, texture coordinates) written as OBJ, against the
#     same mesh read from OBJ (the PLY converted by modhost), up to 1,000,000
#     polygons too (the runs float-<polygons>-<ply|obj>-<run>.json); and a GLB
#     of 1,000,000 triangles with a normal and a texture coordinate on every
#     vertex (format "glb"), beside the same mesh as binary PLY
#     ("glb-as-ply-binary"), when 1000000 is among the sizes, and end to end
#     `modhost run` of the clean-up on that GLB beside glTF-Transform's `weld`
#     (run-/weld-1000000-glb-<run>.txt: seconds and peak RSS in KiB); and the
#     STL height field of 1,002,528 triangles (708 x 708 cells) written as
#     binary STL ("stl-to-stl") and as binary PLY ("stl-to-ply-binary"),
#     beside `admesh --exact -b` on the same file (Debian's admesh, installed
#     here if missing), when 1000000 is among the sizes
#   - merge_bench: MERGEPOINTS, with the automatic distance and exact, on the
#     1-million-polygon OBJ with 1, 2, 4, 8 and all threads, when 1000000 is
#     among the sizes (merge.json, one line per count)
#   - the whole `modhost run` of a 10-million-quad OBJ with one thread and with
#     all, unpinned: wall and CPU time and peak memory (threads-<n>-<run>.json),
#     when 10000000 is among the sizes; its mesh is made for the run and removed
# Results go to build-bench/bench-results/ (JSON from each program, and
# results.md with the tables docs/performance.md shows).
#
# Each file is run --runs times; the tables take each step's fastest run, which
# is the one least disturbed by whatever else the machine was doing.
#
#   scripts/bench.sh [--sizes 10000,100000,1000000,10000000] [--formats obj,ply,ply-binary]
#                    [--runs 3] [--build DIR] [--core N] [--policies]
# --policies also runs the largest binary PLY meshes (1 and 10 million polygons,
# when among --sizes) under other memory policies: the allocator keeping freed
# memory, transparent huge pages, both, and no UNDO copies.
# --batch N also runs scripts/bench-batch.sh with N jobs: `modhost batch`
# against `xargs -P N modhost run` on 10,000 generated meshes, side by side.
set -euo pipefail
cd "$(dirname "$0")/.."

sizes=10000,100000,1000000,10000000
formats=obj,ply,ply-binary
build=build-bench
core=1
runs=3
policies=0
batch_jobs=
while [ $# -gt 0 ]; do
  case "$1" in
    --sizes) sizes=${2:?--sizes needs a list}; shift 2 ;;
    --formats) formats=${2:?--formats needs a list}; shift 2 ;;
    --build) build=${2:?--build needs a directory}; shift 2 ;;
    --core) core=${2:?--core needs a number}; shift 2 ;;
    --runs) runs=${2:?--runs needs a number}; shift 2 ;;
    --policies) policies=1; shift ;;
    --batch) batch_jobs=${2:?--batch needs a job count}; shift 2 ;;
    *) echo "bench.sh: unknown option '$1'" >&2; exit 2 ;;
  esac
done
for s in ${sizes//,/ }; do
  [[ "$s" =~ ^[1-9][0-9]*$ ]] || { echo "bench.sh: '$s' is not a polygon count" >&2; exit 2; }
done
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "bench.sh: --runs must be a positive number" >&2; exit 2; }
[[ "$core" =~ ^[0-9]+$ ]] || { echo "bench.sh: --core must be a CPU number" >&2; exit 2; }
for f in ${formats//,/ }; do
  case "$f" in obj|ply|ply-binary) ;; *) echo "bench.sh: unknown format '$f'" >&2; exit 2 ;; esac
done

scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS= >/dev/null
cmake --build "$build" --target call_bench ngon_bench mesh_bench merge_bench modhost ferrow

pin=()
if command -v taskset >/dev/null && taskset -c "$core" true 2>/dev/null; then
  pin=(taskset -c "$core")
fi

results="$build/bench-results"
meshes="$build/bench-meshes"
mkdir -p "$results" "$meshes"
rm -f "$results"/mesh-*.json "$results"/policy-*.json "$results"/float-*.json \
  "$results"/run-*.txt "$results"/weld-*.txt "$results"/merge.json "$results"/threads-*.json \
  "$results"/admesh-*.txt
# Meshes made by another version of the generator are made again.
stamp=$(sha1sum scripts/make_meshes.py | cut -d' ' -f1)
if [ "$(cat "$meshes/generator" 2>/dev/null)" != "$stamp" ]; then
  rm -f "$meshes"/ferrow-*
  echo "$stamp" >"$meshes/generator"
fi

uptime >"$results/load.txt"
echo "== call_bench" >&2
"${pin[@]}" "$build/bench/call_bench" --benchmark_out="$results/calls.json" \
  --benchmark_out_format=json --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
echo "== ngon_bench" >&2
"${pin[@]}" "$build/bench/ngon_bench" --benchmark_out="$results/ngon.json" \
  --benchmark_out_format=json --benchmark_repetitions=3 --benchmark_report_aggregates_only=true

for n in ${sizes//,/ }; do
  for f in ${formats//,/ }; do
    case "$f" in
      obj) mesh="$meshes/ferrow-$n.obj" ;;
      ply) mesh="$meshes/ferrow-$n.ply" ;;
      ply-binary) mesh="$meshes/ferrow-$n-binary.ply" ;;
    esac
    # The same arguments always make the same file: a mesh made once is kept.
    if [ ! -f "$mesh" ]; then
      echo "== making $mesh" >&2
      python3 scripts/make_meshes.py -o "$mesh" --format "$f" --polygons "$n" --seed 1
    fi
    out="$meshes/out-$n-$f.${f%%-*}"
    for r in $(seq 1 "$runs"); do
      echo "== mesh_bench $mesh (run $r of $runs)" >&2
      "${pin[@]}" "$build/bench/mesh_bench" "$mesh" --write "$f" --out "$out" \
        >"$results/mesh-$n-$f-$r.json"
      rm -f "$out"
    done
  done
done

# The attribute case: read, clean up and write an OBJ with vt and vn on every
# corner, beside the attribute-free one above.
for n in ${sizes//,/ }; do
  [ "$n" -le 1000000 ] || continue
  mesh="$meshes/ferrow-$n-attributes.obj"
  if [ ! -f "$mesh" ]; then
    echo "== making $mesh" >&2
    python3 scripts/make_meshes.py -o "$mesh" --polygons "$n" --seed 1 --attributes
  fi
  for r in $(seq 1 "$runs"); do
    echo "== mesh_bench $mesh (run $r of $runs)" >&2
    "${pin[@]}" "$build/bench/mesh_bench" "$mesh" --write obj --out "$meshes/out-attributes.obj" \
      >"$results/mesh-$n-obj-attributes-$r.json"
    rm -f "$meshes/out-attributes.obj"
  done
done

# Float values to OBJ: a PLY whose every value is a float32, written as OBJ
# with vt and vn, beside the same mesh read from OBJ. The OBJ is made anew each
# time by modhost's own writer, whose output it stands for. Unchecked: the
# check's planarity tolerance is finer than float32's rounding of the grid
# (the other rows check the clean-up; these compare the writes).
for n in ${sizes//,/ }; do
  [ "$n" -le 1000000 ] || continue
  ply="$meshes/ferrow-$n-float-attributes.ply"
  if [ ! -f "$ply" ]; then
    echo "== making $ply" >&2
    python3 scripts/make_meshes.py -o "$ply" --format ply-float --polygons "$n" --seed 1 --attributes
  fi
  "$build/modhost" convert "$ply" "$meshes/ferrow-$n-float-attributes.obj"
  for r in $(seq 1 "$runs"); do
    for f in ply obj; do
      mesh="$meshes/ferrow-$n-float-attributes.$f"
      echo "== mesh_bench $mesh (run $r of $runs)" >&2
      "${pin[@]}" "$build/bench/mesh_bench" "$mesh" --write obj --out "$meshes/out-float.obj" \
        --no-check >"$results/float-$n-$f-$r.json"
      rm -f "$meshes/out-float.obj"
    done
  done
done

# glTF: the height field as an unwelded GLB (three vertices of its own per
# triangle, NORMAL and TEXCOORD_0 on each), and the same mesh as binary PLY,
# made from it by modhost convert.
if [[ ",$sizes," == *,1000000,* ]]; then
  glb="$meshes/ferrow-1000000.glb" ply="$meshes/ferrow-1000000-glb.ply"
  if [ ! -f "$glb" ]; then
    echo "== making $glb" >&2
    python3 scripts/make_meshes.py -o "$glb" --polygons 1000000
  fi
  if [ ! -f "$ply" ]; then
    "$build/modhost" convert "$glb" "$ply" --ply-binary 2>/dev/null
  fi
  for r in $(seq 1 "$runs"); do
    echo "== mesh_bench $glb (run $r of $runs)" >&2
    "${pin[@]}" "$build/bench/mesh_bench" "$glb" --write glb --out "$meshes/out-glb.glb" \
      >"$results/mesh-1000000-glb-$r.json"
    echo "== mesh_bench $ply (run $r of $runs)" >&2
    "${pin[@]}" "$build/bench/mesh_bench" "$ply" --write ply-binary --out "$meshes/out-glb.ply" \
      >"$results/mesh-1000000-glb-as-ply-binary-$r.json"
    rm -f "$meshes/out-glb.glb" "$meshes/out-glb.ply"
  done
  # Beside them, end to end and alternating: `modhost run` of ferrow.p's
  # clean-up on the GLB, and glTF-Transform's `weld` on the same file (npm
  # @gltf-transform/cli, pinned in bench/gltf_transform/package-lock.json,
  # installed into the build tree). Each line: seconds, peak RSS in KiB.
  scripts/install-npm-lock.sh bench/gltf_transform "$build/gltf_transform"
  if [ -f "$build/gltf_transform/unavailable" ]; then
    echo "== glTF-Transform skipped: $(cat "$build/gltf_transform/unavailable")" >&2
  else
    cli="$build/gltf_transform/node_modules/@gltf-transform/cli/bin/cli.js"
    for r in $(seq 1 "$runs"); do
      echo "== modhost run and gltf-transform weld on $glb (run $r of $runs)" >&2
      /usr/bin/time -f "%e %M" -o "$results/run-1000000-glb-$r.txt" "${pin[@]}" \
        "$build/modhost" run "$build/ferrow.p" "$glb" -o "$meshes/out-run.glb" 2>/dev/null
      /usr/bin/time -f "%e %M" -o "$results/weld-1000000-glb-$r.txt" "${pin[@]}" \
        node "$cli" weld "$glb" "$meshes/out-weld.glb" >/dev/null
      rm -f "$meshes/out-run.glb" "$meshes/out-weld.glb"
    done
  fi
fi

# MERGEPOINTS on each thread count, unpinned.
if [[ ",$sizes," == *,1000000,* ]]; then
  mesh="$meshes/ferrow-1000000.obj"
  [ -f "$mesh" ] || python3 scripts/make_meshes.py -o "$mesh" --polygons 1000000 --seed 1
  echo "== merge_bench $mesh" >&2
  "$build/bench/merge_bench" "$mesh" --runs "$runs" >"$results/merge.json"
fi

# The whole run of a 10-million-quad OBJ on one thread and on all, unpinned.
# GNU time's peak is the largest process's: the module's, which holds the mesh.
if [[ ",$sizes," == *,10000000,* ]]; then
  mesh="$meshes/threads-10000000.obj"
  echo "== making $mesh" >&2
  python3 scripts/make_meshes.py -o "$mesh" --polygons 10000000 --seed 2 --quiet
  all=$(nproc) # the cores of this process's affinity, modhost's default
  for r in $(seq 1 "$runs"); do
    for t in 1 "$all"; do
      echo "== modhost run $mesh --threads $t (run $r of $runs)" >&2
      /usr/bin/time -o "$results/threads-$t-$r.json" \
        -f "{\"threads\": $t, \"wall\": %e, \"user\": %U, \"sys\": %S, \"peak_kib\": %M}" \
        "$build/modhost" run "$build/ferrow.p" "$mesh" -o "$meshes/out-threads.obj" \
        --threads "$t" --quiet >/dev/null
      rm -f "$meshes/out-threads.obj"
    done
  done
  rm -f "$mesh"
fi

# STL: the height field read, cleaned and written as binary STL and as binary
# PLY, and ADMesh's exact merge of the same file, timed with its peak memory
# (admesh-1002528-<run>.txt: seconds and peak RSS in KiB).
if [[ ",$sizes," == *,1000000,* ]]; then
  command -v admesh >/dev/null || apt-get install -y admesh >/dev/null
  stl="$meshes/ferrow-1002528.stl"
  if [ ! -f "$stl" ]; then
    echo "== making $stl" >&2
    python3 scripts/make_meshes.py -o "$stl" --polygons 1002528
  fi
  for r in $(seq 1 "$runs"); do
    for f in stl ply-binary; do
      echo "== mesh_bench $stl to $f (run $r of $runs)" >&2
      "${pin[@]}" "$build/bench/mesh_bench" "$stl" --write "$f" --out "$meshes/out-stl.${f%%-*}" \
        >"$results/mesh-1002528-stl-to-$f-$r.json"
      rm -f "$meshes/out-stl.${f%%-*}"
    done
    echo "== admesh --exact -b $stl (run $r of $runs)" >&2
    /usr/bin/time -f "%e %M" -o "$results/admesh-1002528-$r.txt" "${pin[@]}" \
      admesh --exact -b "$meshes/out-admesh.stl" "$stl" >/dev/null
    rm -f "$meshes/out-admesh.stl"
  done
fi

if [ "$policies" = 1 ]; then
  huge=glibc.malloc.hugetlb=1
  for n in ${sizes//,/ }; do
    [ "$n" -ge 1000000 ] || continue
    mesh="$meshes/ferrow-$n-binary.ply"
    [ -f "$mesh" ] || python3 scripts/make_meshes.py -o "$mesh" --format ply-binary --polygons "$n" --seed 1
    for policy in keep-freed huge-pages keep-freed+huge-pages no-undo; do
      args=() tunables=
      case "$policy" in
        keep-freed) args=(--keep-freed-memory) ;;
        huge-pages) tunables=$huge ;;
        keep-freed+huge-pages) args=(--keep-freed-memory); tunables=$huge ;;
        no-undo) args=(--undo-levels 0) ;;
      esac
      for r in $(seq 1 "$runs"); do
        echo "== mesh_bench $mesh, $policy (run $r of $runs)" >&2
        GLIBC_TUNABLES=$tunables "${pin[@]}" "$build/bench/mesh_bench" "$mesh" --write ply-binary \
          --out "$meshes/out-policy.ply" --no-check "${args[@]}" >"$results/policy-$policy-$n-$r.json"
        rm -f "$meshes/out-policy.ply"
      done
    done
  done
fi

if [ -n "$batch_jobs" ]; then
  echo "== modhost batch against xargs, $batch_jobs jobs" >&2
  scripts/bench-batch.sh --build "$build" --jobs "$batch_jobs" >/dev/null
fi

uptime >>"$results/load.txt"
python3 bench/report.py "$results" >"$results/results.md"
[ -z "$batch_jobs" ] || cat "$results/batch.md" >>"$results/results.md"
echo "== tables in $results/results.md" >&2
cat "$results/results.md"
