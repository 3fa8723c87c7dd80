#!/usr/bin/env bash
# The test cluster runs a job array as a real one does: four tasks of a
# trivial command, each with its own SLURM_ARRAY_TASK_ID and the array's
# SLURM_ARRAY_TASK_MIN and SLURM_ARRAY_TASK_COUNT (what `modhost batch
# --shard auto` reads), and a scancel of one task part-way ends that task alone.
#   job_array_test.sh WORK_DIR
set -euo pipefail
cluster_test=cluster.job_array
work=$1
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
. "$(dirname "$0")/slurm_cluster.sh"
cluster_start "$(mktemp -d "${TMPDIR:-/tmp}/ferrow-slurm.XXXXXX")"

# Four tasks, each writing what Slurm told it.
mkdir "$work/tasks"
job=$(sbatch --parsable --array=1-4 --output="$work/tasks/%a.log" --chdir="$work/tasks" \
  --wrap 'echo "$SLURM_ARRAY_TASK_ID $SLURM_ARRAY_TASK_MIN $SLURM_ARRAY_TASK_COUNT" >"task.$SLURM_ARRAY_TASK_ID"')
cluster_wait_job "$job"
for id in 1 2 3 4; do
  [ "$(cat "$work/tasks/task.$id" 2>/dev/null)" = "$id 1 4" ] ||
    cluster_fail "task $id wrote '$(cat "$work/tasks/task.$id" 2>&1)', not '$id 1 4'" \
      "(its log: $(cat "$work/tasks/$id.log" 2>&1))"
  state=$(cluster_job_state "${job}_$id")
  [ "$state" = COMPLETED ] || cluster_fail "task $id ended $state, not COMPLETED"
done
extra=$(cd "$work/tasks" && ls task.* | grep -vx 'task\.[1-4]' || true)
[ -z "$extra" ] || cluster_fail "tasks beyond 1-4 ran: $extra"

# Task 3 waits for a file that never comes; the others end at once. Once task
# 3 has started, scancel ends it and leaves the others' results as they were.
mkdir "$work/cancel"
job=$(sbatch --parsable --array=1-4 --output="$work/cancel/%a.log" --chdir="$work/cancel" \
  --wrap 'echo started >"started.$SLURM_ARRAY_TASK_ID"
          if [ "$SLURM_ARRAY_TASK_ID" = 3 ]; then
            for i in $(seq 600); do [ -e never ] && break; sleep 0.1; done
          fi
          echo finished >"finished.$SLURM_ARRAY_TASK_ID"')
cluster_until 60 test -e "$work/cancel/started.3" ||
  cluster_fail "task 3 did not start: $(squeue -j "$job" 2>&1)"
scancel "${job}_3"
cluster_wait_job "$job"
state=$(cluster_job_state "${job}_3")
[ "$state" = CANCELLED ] || cluster_fail "the cancelled task ended $state, not CANCELLED"
[ ! -e "$work/cancel/finished.3" ] || cluster_fail "the cancelled task ran to its end"
for id in 1 2 4; do
  [ -e "$work/cancel/finished.$id" ] || cluster_fail "task $id did not finish beside the cancelled one"
  state=$(cluster_job_state "${job}_$id")
  [ "$state" = COMPLETED ] || cluster_fail "task $id ended $state, not COMPLETED"
done
# Shut down as the EXIT trap does: no process is left that was started with
# the cluster's folder on its command line (every daemon is).
cluster_shutdown
left=
for cmdline in /proc/[0-9]*/cmdline; do
  command=$({ tr '\0' ' ' <"$cmdline"; } 2>/dev/null || true)
  case "$command" in *"$cluster_dir"*) left+="${cmdline%/cmdline}: $command; " ;; esac
done
[ -z "$left" ] || cluster_fail "still running after the shutdown: $left"
echo "$cluster_test: the array's four tasks ran with their ids, scancel ended one alone, and the shutdown left no daemon"
