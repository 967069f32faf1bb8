#!/usr/bin/env bash
# Measures what the cost model is fitted to and checked on: plans units at
# given places of a walk, runs each with the worker (its CPU seconds, user +
# system, from GNU time) and prints them beside the cost model's counts of the
# same unit (exact, or sampled with --shift K) and what counting took.
#
#   bench/cost-model/cost_fit.sh [--shift K] [--build DIR] PLACE...
#     PLACE is START_FILE:SECTORS:UNITS (units of SECTORS sectors planned
#     from START_FILE, a work unit or a result) or START_FILE:cpu=S:UNITS
#     (units planned with --cpu S).
#
# Output (CSV on standard output): place,unit,sectors,cpu_s,p_cnt,workpoint,
# primepoint,checksum, then the cost model's columns (bench/cost-model/cost_counts.cpp).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build shift_arg=0
while [ $# -gt 0 ]; do
  case "$1" in
    --shift) shift_arg=$2; shift 2 ;;
    --build) build=$(realpath -m "$2"); shift 2 ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: cost_fit.sh [--shift K] [--build DIR] START:SECTORS:UNITS..." >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (GNU time)" >&2; exit 1; }
work=$(mktemp -d /tmp/abundia-cost-fit-XXXXXX)
trap 'rm -rf "$work"' EXIT

echo "place,unit,sectors,cpu_s,p_cnt,workpoint,primepoint,checksum,model_sectors,tested,divisors,nodes,wide_nodes,prime_steps,scan_steps,counted_sectors,est_cpu_s,count_cpu_s,effort_tested,effort_nodes,effort_prime_steps,effort_scan_steps,divisors_sd,node_divisors"
p=0
for place in "$@"; do
  IFS=: read -r start size units <<< "$place"
  p=$((p + 1))
  dir=$work/plan$p
  case $size in
    cpu=*) "$build/abundia-grid" plan --out "$dir" --cpu "${size#cpu=}" --units "$units" "$start" 2>/dev/null ;;
    *) "$build/abundia-grid" plan --out "$dir" --sectors "$size" --units "$units" "$start" 2>/dev/null ;;
  esac
  for name in $(tail -n +2 "$dir/manifest.csv" | cut -d, -f1); do
    run=$work/run
    mkdir "$run" && cp "$dir/$name" "$run/inp.txt"
    (cd "$run" && /usr/bin/time -f '%U %S' -o time.txt "$build/abundia" >/dev/null 2>&1)
    cpu=$(awk '{printf "%.2f", $1 + $2}' "$run/time.txt")
    counters=$(sed -n 5,8p "$run/result.txt" | paste -sd,)
    model=$("$build/bench/cost_counts" --shift "$shift_arg" "$dir/$name" | tail -n 1 | cut -d, -f2-)
    echo "$start,$name,$(sed -n 9p "$dir/$name"),$cpu,$counters,$model"
    rm -rf "$run"
  done
done
