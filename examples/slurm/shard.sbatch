#!/bin/bash
# One shard of a vorix-db database per array task. The arguments are vorix-db's own (grid, method,
# seed, deck); this script adds --shard, --jobs and the part file:
#
#   sbatch --array=1-4 --cpus-per-task=8 examples/slurm/shard.sbatch --mach 5:25:5 --pitch 0:30:1 examples/capsule.deck
#
# Array task I of N (ids 1..N) computes shard I/N and writes "$VORIX_PARTS/part-I-of-N.csv"
# (default folder: run/parts, under the submission directory); its log is
# run/vorix-db-JOB_I.log there (Slurm does not create that folder: mkdir -p run first). The log
# ends with one summary line: the shard, its status, its cases, the time, the method and seed,
# and vorix-db's warnings, whose lines stand above it. VORIX_SHARDS sets N where the array is not
# the whole run, e.g. to redo shard 3 of 4: VORIX_SHARDS=4 sbatch --array=3 shard.sbatch ...
# VORIX_DB is the program (default build/vorix-db). merge.sbatch joins the parts.
#SBATCH --job-name=vorix-db
#SBATCH --array=1-4
#SBATCH --cpus-per-task=4
#SBATCH --output=run/vorix-db-%A_%a.log
set -euo pipefail

prog=${VORIX_DB:-build/vorix-db}
parts=${VORIX_PARTS:-run/parts}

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
part=$parts/part-$shard-of-$count.csv
messages=$(mktemp -- "${TMPDIR:-/tmp}/vorix-db-shard.XXXXXX")
begin=$EPOCHREALTIME

# The summary line, after vorix-db's own messages: cases written (of the grid's), time, method,
# seed and warnings, from the part's provenance field.
summary() {
  local status=$1 rows=0 cases="" method="" seed="" prov="" warnings
  cat -- "$messages" >&2
  warnings=$(grep -c '^vorix-db: warning:' -- "$messages" || true)
  if ((status == 0)) && [[ -f $part ]]; then
    rows=$(($(wc -l <"$part") - 1))
    if ((rows > 0)); then
      prov=$(tail -n 1 -- "$part")
      prov=${prov##*,}
      [[ $prov =~ cases=([0-9]+) ]] && cases=${BASH_REMATCH[1]}
      [[ $prov =~ method=([a-z]+) ]] && method=${BASH_REMATCH[1]}
      [[ $prov =~ seed=([0-9]*) ]] && seed=${BASH_REMATCH[1]}
    fi
  fi
  local seconds
  seconds=$(awk -v a="$begin" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }')
  echo "vorix-db shard $shard/$count: status $status, cases $rows${cases:+ of $cases}," \
    "time $seconds s, method ${method:--}, seed ${seed:--}, warnings $warnings," \
    "part $( ((status == 0)) && echo "$part" || echo none)" >&2
  rm -f -- "$messages"
}

# vorix-db in the background, so that a cancel or a time limit reaching this script is passed on
# to it (it then removes its temporary part file) and the summary is still written.
"$prog" --quiet "${jobs[@]}" --shard "$shard/$count" -o "$part" "$@" 2>"$messages" &
child=$!
trap 'kill -TERM "$child" 2>/dev/null || true' TERM INT HUP
status=0
wait "$child" || status=$?
# A signal ends the wait early; wait again until vorix-db itself has ended.
while kill -0 "$child" 2>/dev/null; do
  status=0
  wait "$child" || status=$?
done
summary "$status"
exit "$status"
