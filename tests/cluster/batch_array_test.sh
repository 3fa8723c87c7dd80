#!/usr/bin/env bash
# `modhost batch` as a Slurm job array on the test cluster, through
# scripts/cluster/clean-dataset.sbatch: four tasks over a generated dataset
# clean every file exactly once, in its shard by the hash, each output the same
# as a one-process batch's; a task cancelled part-way and resubmitted resumes
# from its ledger and does no finished file again.
#   batch_array_test.sh WORK_DIR MODHOST MODULE SLOW_LEDGER_SHIM
set -euo pipefail
cluster_test=cluster.batch_array
work=$1
modhost=$2
module=$3
slow_ledger=$4
here=$(cd "$(dirname "$0")" && pwd)
sbatch_script=$here/../../scripts/cluster/clean-dataset.sbatch
dataset() { python3 "$here/dataset.py" "$@"; }

rm -rf "$work"
mkdir -p "$work/logs"
work=$(cd "$work" && pwd)
. "$here/slurm_cluster.sh"
cluster_skip_or_fail

"$modhost" batch --help >"$work/logs/help.txt" 2>&1 || cluster_fail "$modhost has no batch command"
# Every option the cluster scripts give modhost batch is one it has; the rest
# are sbatch's and kubectl's own.
for option in $(grep -oh -- '--[a-z][a-z-]*' "$sbatch_script" "$here/../../scripts/cluster/clean-dataset.k8s.yaml" |
  sort -u | grep -vx -e --array -e --cpus-per-task -e --export -e --job-name -e --for); do
  grep -q -e "$option\b" "$work/logs/help.txt" || cluster_fail "modhost batch has no $option, which the cluster scripts use"
done

# Folders whose paths, hashed with a file's, would move it to another shard.
data=$(dataset folder "$work" data 4)
dataset make "$data" 300
"$modhost" batch "$module" "$data" -o "$work/one" --jobs 2 --quiet >"$work/logs/one.log" 2>&1 ||
  cluster_fail "the one-process batch ended $?: $(tail -n 20 "$work/logs/one.log")"

# The one-process batch writes what modhost run writes, here for a file of
# each format.
for relative in $(cd "$data" && find . -name 'mesh-00[0-4].*' -printf '%P\n' | sort); do
  "$modhost" run "$module" "$data/$relative" -o "$work/run.${relative##*.}" --quiet >/dev/null 2>&1 ||
    cluster_fail "modhost run $relative ended $?"
  cmp -s "$work/run.${relative##*.}" "$work/one/$relative" ||
    cluster_fail "the one-process batch's $relative is not what modhost run writes"
done

# Identical to the one-process batch: the same files, byte for byte.
same_as_one() {
  diff -r -q -x 'modhost-batch*.jsonl' "$work/one" "$1" >"$work/logs/diff.log" 2>&1 ||
    cluster_fail "$1 differs from the one-process batch: $(head -n 10 "$work/logs/diff.log")"
}

merge() {
  local status=0
  "$modhost" batch --merge "$1"/modhost-batch.*-of-4.jsonl >"$work/logs/merge.log" 2>&1 || status=$?
  echo "$status"
}

# sbatch's own options, then the script's arguments.
submit() {
  local outdir=$1
  shift
  sbatch --parsable --cpus-per-task=2 --output="$work/logs/%x.%A_%a.log" --chdir="$work" "$@" \
    "$sbatch_script" "$module" "$data" "$outdir" --quiet
}

expect_state() {
  local task=$1 want=$2 state
  state=$(cluster_job_state "$task")
  [ "$state" = "$want" ] ||
    cluster_fail "task $task ended $state, not $want: $(cat "$work"/logs/*"${task}".log 2>&1 | tail -n 20)"
}

cluster_start "$(mktemp -d "${TMPDIR:-/tmp}/ferrow-slurm.XXXXXX")"

# Four tasks, each its own shard.
out=$(dataset folder "$work" array 4)
job=$(submit "$out" --array=1-4 --export=ALL,MODHOST="$modhost")
cluster_wait_job "$job"
for k in 1 2 3 4; do expect_state "${job}_$k" COMPLETED; done
[ "$(merge "$out")" = 0 ] || cluster_fail "merging the four ledgers: $(cat "$work/logs/merge.log")"
dataset shards "$data" "$out" 4 || cluster_fail "the four ledgers of $out"
same_as_one "$out"

# The same array on a slow disk under the ledgers; task 2 is cancelled once
# it has done a few files.
out=$(dataset folder "$work" cancelled 4)
job=$(submit "$out" --array=1-4 \
  --export=ALL,MODHOST="$modhost",LD_PRELOAD="$slow_ledger",SLOW_LEDGER_MS=50)
ledger=$out/modhost-batch.2-of-4.jsonl
some_done() { [ -f "$ledger" ] && [ "$(dataset done "$ledger" | wc -l)" -ge 5 ]; }
cluster_until 60 some_done || cluster_fail "task 2 did no 5 files: $(squeue -j "$job" 2>&1)"
scancel "${job}_2"
cluster_wait_job "$job"
expect_state "${job}_2" CANCELLED
for k in 1 3 4; do expect_state "${job}_$k" COMPLETED; done
dataset whole "$ledger" || cluster_fail "the cancelled task's ledger"
dataset partial "$out" "$work/one" || cluster_fail "the cancelled task left a partial output"
done_before=$(dataset done "$ledger" | wc -l)
planned=$(python3 -c 'import json, sys; print(json.loads(open(sys.argv[1]).readline())["planned"])' "$ledger")
[ "$done_before" -lt "$planned" ] ||
  cluster_fail "task 2 did all its $planned files before it was cancelled"
[ "$(merge "$out")" = 10 ] ||
  cluster_fail "merging with shard 2 cut short did not end 10: $(cat "$work/logs/merge.log")"

# Task 2 alone again, as shard 2 of 4: it resumes from its ledger.
job=$(submit "$out" --array=2 --export=ALL,MODHOST="$modhost",SHARD=2/4)
cluster_wait_job "$job"
expect_state "${job}_2" COMPLETED
headers=$(grep -c '"modhost_batch"' "$ledger" || true)
[ "$headers" = 2 ] || cluster_fail "the resumed ledger has $headers headers, not 2"
# A file done before the cancel has no second "done" line, and no file is
# missing: dataset.py shards names any done twice or never.
dataset shards "$data" "$out" 4 || cluster_fail "the ledgers after the resumed task"
redone=$(dataset done "$ledger" | wc -l)
[ "$redone" = "$planned" ] || cluster_fail "shard 2 has $redone done lines, not its $planned files"
[ "$(merge "$out")" = 0 ] || cluster_fail "merging after the resume: $(cat "$work/logs/merge.log")"
same_as_one "$out"
echo "$cluster_test: four shards cleaned the dataset once, as one process does, and a cancelled one resumed"
