#!/usr/bin/env bash
# What scripts/cluster/clean-dataset.sbatch and the Kubernetes example's shell
# give modhost batch, for the scheduler's variables they meet: a stand-in
# modhost prints its arguments. No cluster and no root needed.
#   scripts_test.sh WORK_DIR
set -euo pipefail
work=$1
here=$(cd "$(dirname "$0")" && pwd)
sbatch_script=$here/../../scripts/cluster/clean-dataset.sbatch
k8s_job=$here/../../scripts/cluster/clean-dataset.k8s.yaml
rm -rf "$work"
mkdir -p "$work/bin"
work=$(cd "$work" && pwd)
printf '#!/bin/sh\necho "$@"\n' >"$work/bin/modhost"
chmod +x "$work/bin/modhost"

fail() {
  echo "cluster.scripts: $*" >&2
  exit 1
}

# expect WANT_STATUS WANT_OUTPUT ENV... -- ARGS...: the sbatch script run in a
# clean environment with ENV and ARGS.
expect() {
  local want_status=$1 want=$2 status=0 got
  shift 2
  local env=()
  while [ "$1" != -- ]; do
    env+=("$1")
    shift
  done
  shift
  got=$(env -i PATH="$work/bin:/usr/bin:/bin" "${env[@]}" bash "$sbatch_script" "$@" 2>&1) || status=$?
  [ "$status" = "$want_status" ] && [ "$got" = "$want" ] ||
    fail "with ${env[*]} and $*: exit $status, '$got'; not exit $want_status, '$want'"
}

out=$work/out
task3=(SLURM_ARRAY_TASK_ID=3 SLURM_ARRAY_TASK_MIN=1 SLURM_ARRAY_TASK_COUNT=4)
# An array of 1-4: task 3 is shard 3 of 4, with the task's CPUs as workers.
expect 0 "batch m.p in -o $out --shard auto --ledger $out/modhost-batch.3-of-4.jsonl --jobs 2 --quiet" \
  "${task3[@]}" SLURM_CPUS_PER_TASK=2 -- m.p in "$out" --quiet
# An array of 5-8 numbers its shards from its first task.
expect 0 "batch m.p in -o $out --shard auto --ledger $out/modhost-batch.2-of-4.jsonl" \
  SLURM_ARRAY_TASK_ID=6 SLURM_ARRAY_TASK_MIN=5 SLURM_ARRAY_TASK_COUNT=4 -- m.p in "$out"
# A ledger of the shard's already there: the task resumes from it.
echo '{"modhost_batch": 1}' >"$out/modhost-batch.3-of-4.jsonl"
expect 0 "batch m.p in -o $out --shard auto --ledger $out/modhost-batch.3-of-4.jsonl --resume $out/modhost-batch.3-of-4.jsonl" \
  "${task3[@]}" -- m.p in "$out"
# A lone resubmitted task, told its shard.
expect 0 "batch m.p in -o $out --shard 2/4 --ledger $out/modhost-batch.2-of-4.jsonl" \
  SLURM_ARRAY_TASK_ID=2 SLURM_ARRAY_TASK_MIN=2 SLURM_ARRAY_TASK_COUNT=1 SHARD=2/4 -- m.p in "$out"
# MODHOST names the program.
printf '#!/bin/sh\necho "elsewhere: $*"\n' >"$work/bin/elsewhere"
chmod +x "$work/bin/elsewhere"
expect 0 "elsewhere: batch m.p in -o $out --shard 1/1 --ledger $out/modhost-batch.1-of-1.jsonl" \
  SHARD=1/1 MODHOST="$work/bin/elsewhere" -- m.p in "$out"
# Refused: no array and no SHARD, a SHARD that is no K/N, too few arguments.
expect 2 "clean-dataset: not a task of a job array: submit with sbatch --array=1-N, or set SHARD=K/N" \
  -- m.p in "$out"
expect 2 "clean-dataset: SHARD is K/N, not '3'" SHARD=3 -- m.p in "$out"
expect 2 "usage: sbatch --array=1-N clean-dataset.sbatch MODULE INPUT OUTDIR [OPTION...]" \
  "${task3[@]}" -- m.p in

# The Kubernetes job's shell, as its pod 0 of 4 runs it, before and after a
# ledger of its shard is there; its volume at $work/data instead of /data.
sed -n '/^ *- |$/,/^ *resources:$/p' "$k8s_job" | sed '1d;$d' | sed "s|/data/|$work/data/|g" >"$work/pod.sh"
[ -s "$work/pod.sh" ] || fail "no shell in $k8s_job"
pod() {
  env -i PATH="$work/bin:/usr/bin:/bin" JOB_COMPLETION_INDEX=0 SHARD_COUNT=4 sh "$work/pod.sh" 2>&1
}
ledger=$work/data/clean/modhost-batch.1-of-4.jsonl
want="batch /opt/ferrow/ferrow.p $work/data/raw -o $work/data/clean --shard auto --shard-count 4 --ledger $ledger"
[ "$(pod)" = "$want" ] || fail "pod 0 of 4 ran '$(pod)', not '$want'"
mkdir -p "$work/data/clean"
echo '{"modhost_batch": 1}' >"$ledger"
[ "$(pod)" = "$want --resume $ledger" ] || fail "pod 0 of 4 with its ledger ran '$(pod)', not '$want --resume $ledger'"
grep -q "value: \"4\"" "$k8s_job" && grep -q "completions: 4" "$k8s_job" ||
  fail "$k8s_job's SHARD_COUNT and completions are not both 4"
echo "cluster.scripts: the cluster scripts give modhost batch its shard, ledger and resume"
