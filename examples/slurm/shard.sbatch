#!/bin/bash
# One shard of a vorix-db database per array task. The arguments are vorix-db's own (grid, method,
# seed, deck); this script adds --shard, --jobs and the part file:
#
#   sbatch --array=1-4 --cpus-per-task=8 examples/slurm/shard.sbatch --mach 5:25:5 --pitch 0:30:1 examples/capsule.deck
#
# Array task I of N (ids 1..N) computes shard I/N and writes "$VORIX_PARTS/part-I-of-N.csv"
# (default folder: parts, under the submission directory). VORIX_SHARDS sets N where the array is
# not the whole run, e.g. to redo shard 3 of 4: VORIX_SHARDS=4 sbatch --array=3 shard.sbatch ...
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
shard=$SLURM_ARRAY_TASK_ID
count=${VORIX_SHARDS:-$SLURM_ARRAY_TASK_COUNT}
if [[ ! $count =~ ^[1-9][0-9]*$ ]] || ((shard < 1 || shard > count)); then
  echo "shard.sbatch: array task $shard is not a shard of 1..$count (array ids must run from 1)" >&2
  exit 2
fi

# As many worker threads as CPUs Slurm gave the task; without --cpus-per-task vorix-db uses every
# CPU the task may run on.
jobs=()
if [[ -n ${SLURM_CPUS_PER_TASK:-} ]]; then jobs=(--jobs "$SLURM_CPUS_PER_TASK"); fi

mkdir -p -- "$parts"
# exec: a cancel or a time limit signals vorix-db itself, which then leaves no part file behind.
exec "$prog" --quiet "${jobs[@]}" --shard "$shard/$count" -o "$parts/part-$shard-of-$count.csv" "$@"
