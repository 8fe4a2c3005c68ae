#!/bin/bash
# One shard of a vorix-db database per array task. The arguments are vorix-db's own (grid, method,
# seed, deck); this script adds --shard, --jobs and the part file:
#
#   sbatch --array=1-4 --cpus-per-task=8 examples/slurm/shard.sbatch --mach 5:25:5 --pitch 0:30:1 examples/capsule.deck
#
# Task I of an array of N tasks (ids MIN..MIN+N-1) computes shard I-MIN+1 of N and writes
# "$VORIX_PARTS/part-I-of-N.csv" (default folder: parts, under the submission directory). Set
# VORIX_SHARDS to override N (for instance when resubmitting only the tasks that failed).
# VORIX_DB is the program (default build/vorix-db). merge.sbatch joins the parts.
#SBATCH --job-name=vorix-db
#SBATCH --array=1-4
#SBATCH --cpus-per-task=4
#SBATCH --output=vorix-db-%A_%a.log
set -euo pipefail

prog=${VORIX_DB:-build/vorix-db}
parts=${VORIX_PARTS:-parts}

if [[ -z ${SLURM_ARRAY_TASK_ID:-} ]]; then
  echo "shard.sbatch: not an array task (submit with sbatch --array=1-N)" >&2
  exit 2
fi
first=${SLURM_ARRAY_TASK_MIN:-1}
count=${VORIX_SHARDS:-${SLURM_ARRAY_TASK_COUNT:?}}
shard=$((SLURM_ARRAY_TASK_ID - first + 1))
if ((shard < 1 || shard > count)); then
  echo "shard.sbatch: array task $SLURM_ARRAY_TASK_ID is not one of $count consecutive ids from $first" >&2
  exit 2
fi

# As many worker threads as CPUs Slurm gave the task; without --cpus-per-task vorix-db uses every
# CPU the task may run on.
jobs=()
if [[ -n ${SLURM_CPUS_PER_TASK:-} ]]; then jobs=(--jobs "$SLURM_CPUS_PER_TASK"); fi

mkdir -p -- "$parts"
exec "$prog" --quiet "${jobs[@]}" --shard "$shard/$count" -o "$parts/part-$shard-of-$count.csv" "$@"
