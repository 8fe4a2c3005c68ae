#!/bin/bash
# A sharded vorix-db run on one large machine with GNU parallel: SHARDS processes side by side,
# each with its share of the CPUs, then the merge. The arguments are vorix-db's own.
#
#   examples/slurm/parallel.sh [-n SHARDS] -o OUT [--] VORIX-DB-ARGS... DECK
#
# It amounts to this one line (-q: parallel quotes the command, so the shell it runs through passes
# every argument on unchanged; only {} and its kin are replaced, in any argument):
#
#   parallel -q --halt now,fail=1 build/vorix-db --quiet --jobs 4 --shard {}/4 -o part-{}.csv \
#     --mach 5:25:5 --pitch 0:30:1 examples/capsule.deck ::: 1 2 3 4 &&
#     build/vorix-db merge -o db.csv part-{1..4}.csv
#
# VORIX_DB is the program (default build/vorix-db). The parts go to a temporary folder next to OUT,
# removed at the end; OUT appears only when every shard has succeeded.
set -euo pipefail

usage() {
  echo "usage: parallel.sh [-n SHARDS] -o OUT [--] VORIX-DB-ARGS... DECK" >&2
  exit 2
}
count=4 out=""
# Own options first; the first other argument (or the one after --) starts vorix-db's.
while (($# > 0)); do
  case $1 in
    -n) (($# >= 2)) || usage; count=$2; shift 2 ;;
    -o) (($# >= 2)) || usage; out=$2; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[[ -n $out && $# -ge 1 ]] || usage
[[ $count =~ ^[1-9][0-9]*$ ]] || { echo "parallel.sh: -n needs a positive whole number, not '$count'" >&2; exit 2; }
prog=${VORIX_DB:-build/vorix-db}

# Worker threads per shard: the CPUs this process may use, shared out (at least one each).
cpus=$(nproc)
jobs=$((cpus / count))
((jobs >= 1)) || jobs=1

parts=$(mktemp -d -- "$(dirname -- "$out")/.vorix-db-parts.XXXXXX")
trap 'rm -rf -- "$parts"' EXIT

ids=() list=()
for ((i = 1; i <= count; i++)); do
  ids+=("$i")
  list+=("$parts/part-$i.csv")
done
parallel -q --halt now,fail=1 --jobs "$count" \
  "$prog" --quiet --jobs "$jobs" --shard "{}/$count" -o "$parts/part-{}.csv" "$@" ::: "${ids[@]}"
"$prog" merge -o "$out" "${list[@]}"
