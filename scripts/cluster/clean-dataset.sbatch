#!/usr/bin/env bash
# Cleans a folder of mesh files as a Slurm job array: each task cleans its own
# stable share of the files (`modhost batch --shard auto`) into OUTDIR, and
# writes what happened to each file in its own ledger there,
# OUTDIR/modhost-batch.K-of-N.jsonl. docs/batch.md tells the whole way.
#
#   sbatch --array=1-N scripts/cluster/clean-dataset.sbatch MODULE INPUT OUTDIR [OPTION...]
#
#   MODULE     the module file (e.g. build/ferrow.p), on a filesystem every node sees
#   INPUT      the folder of mesh files (walked recursively), or one file
#   OUTDIR     the cleaned folder: INPUT's tree of files, and the ledgers
#   OPTION...  more options of `modhost batch`, e.g. --format ply --timeout 60
#   --array    the array's size is the number of shards: 1-N (default 1-4);
#              every task of one array must see the same INPUT
#   --cpus-per-task  a task's workers (`--jobs`); default 4
#
# Environment:
#   MODHOST    the modhost program (default: modhost on PATH)
#   SHARD=K/N  run shard K of N whatever the array says: to resubmit one task
#              of an earlier array alone, as
#              sbatch --array=K --export=ALL,SHARD=K/N clean-dataset.sbatch ...
#              (a lone task's own array is 1 of 1)
#
# A task that finds its shard's ledger in OUTDIR resumes from it: a file done
# before with the same size and modification time is skipped, so resubmitting
# the array, or one task of it, after a node failed or a task was cancelled
# redoes nothing finished. Add --retry-failed to try the failed files again.
# The task's exit code is modhost batch's: 0 when every file of the shard is
# done, 10 when some failed (the ledger says which). Afterwards
#   modhost batch --merge OUTDIR/modhost-batch.*-of-N.jsonl
# says whether every file was cleaned exactly once.
#SBATCH --job-name=clean-dataset
#SBATCH --array=1-4
#SBATCH --cpus-per-task=4
set -euo pipefail

if [ $# -lt 3 ]; then
  echo "usage: sbatch --array=1-N clean-dataset.sbatch MODULE INPUT OUTDIR [OPTION...]" >&2
  exit 2
fi
module=$1
input=$2
outdir=$3
shift 3
modhost=${MODHOST:-modhost}

if [ -n "${SHARD:-}" ]; then
  shard=$SHARD
  case "$shard" in
    */*) name="${shard%/*}-of-${shard#*/}" ;;
    *) echo "clean-dataset: SHARD is K/N, not '$shard'" >&2; exit 2 ;;
  esac
elif [ -n "${SLURM_ARRAY_TASK_ID:-}" ]; then
  # modhost batch --shard auto takes the same K and N from the same variables;
  # they are worked out here only to find the shard's ledger.
  shard=auto
  name="$((SLURM_ARRAY_TASK_ID - SLURM_ARRAY_TASK_MIN + 1))-of-$SLURM_ARRAY_TASK_COUNT"
else
  echo "clean-dataset: not a task of a job array: submit with sbatch --array=1-N, or set SHARD=K/N" >&2
  exit 2
fi

mkdir -p "$outdir"
ledger=$outdir/modhost-batch.$name.jsonl
resume=()
if [ -s "$ledger" ]; then
  resume=(--resume "$ledger")
fi
jobs=()
if [ -n "${SLURM_CPUS_PER_TASK:-}" ]; then
  jobs=(--jobs "$SLURM_CPUS_PER_TASK")
fi

exec "$modhost" batch "$module" "$input" -o "$outdir" --shard "$shard" --ledger "$ledger" \
  "${jobs[@]}" "${resume[@]}" "$@"
