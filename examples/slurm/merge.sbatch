#!/bin/bash
# Joins the parts of a sharded vorix-db run into one table, once every array task has succeeded:
#
#   sbatch --dependency=afterok:ARRAY_JOB_ID examples/slurm/merge.sbatch OUT PART...
#
# If a task fails the dependency can never be met and the job is cancelled instead of waiting
# forever. vorix-db refuses parts that do not belong together or leave a case out, and writes OUT
# only when the whole table is complete. Its log is run/vorix-db-merge-JOB.log under the
# submission directory (Slurm does not create that folder: mkdir -p run first). VORIX_DB is the
# program (default build/vorix-db).
#SBATCH --job-name=vorix-db-merge
#SBATCH --cpus-per-task=1
#SBATCH --kill-on-invalid-dep=yes
#SBATCH --output=run/vorix-db-merge-%j.log
set -euo pipefail

if (($# < 2)); then
  echo "merge.sbatch: usage: merge.sbatch OUT PART..." >&2
  exit 2
fi
out=$1
shift
# exec: a cancel or a time limit signals vorix-db itself, which then leaves no OUT behind.
exec "${VORIX_DB:-build/vorix-db}" merge -o "$out" "$@"
