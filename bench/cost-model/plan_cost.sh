#!/usr/bin/env bash
# What planning costs beside the work it plans: plans a campaign's first
# units with abundia-grid and runs a spread sample of them with the worker,
# then prints the CPU seconds of each and their ratio (the worker's figure is
# the sample's mean times the number of units).
#
#   bench/cost-model/plan_cost.sh [--upper N] [--units K] [--sectors S] [--sample M]
#       defaults: 10^21, 1000 units of 10 sectors, every 50th unit run
#
# CPU seconds (user + system) from GNU time; the client library's pause in
# boinc_finish is wall time and not counted.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
grid=$root/build/abundia-grid
bin=$root/build/abundia
upper=1000000000000000000000 units=1000 sectors=10 every=50
while [ $# -gt 0 ]; do
  case "$1" in
    --upper) upper=$2; shift 2 ;;
    --units) units=$2; shift 2 ;;
    --sectors) sectors=$2; shift 2 ;;
    --sample) every=$2; shift 2 ;;
    *) echo "usage: plan_cost.sh [--upper N] [--units K] [--sectors S] [--sample EVERY]" >&2; exit 2 ;;
  esac
done
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (GNU time)" >&2; exit 1; }
work=$(mktemp -d /tmp/abundia-plan-cost-XXXXXX)
trap 'rm -rf "$work"' EXIT
printf '%s\n0\n100000000000000\n1\n0\n0\n0\n0\n%s\n' "$upper" "$sectors" > "$work/start.txt"

cpu_of() { awk '{print $1 + $2}' "$1"; }
/usr/bin/time -f '%U %S' -o "$work/plan.time" "$grid" plan --out "$work/units" --sectors "$sectors" --units "$units" \
  "$work/start.txt" 2>/dev/null
plan_cpu=$(cpu_of "$work/plan.time")
planned=$(($(wc -l < "$work/units/manifest.csv") - 1))

total=0 runs=0
for name in $(tail -n +2 "$work/units/manifest.csv" | cut -d, -f1 | awk -v e="$every" '(NR - 1) % e == 0'); do
  dir=$work/run-$name
  mkdir "$dir" && cp "$work/units/$name" "$dir/inp.txt"
  (cd "$dir" && /usr/bin/time -f '%U %S' -o time.txt "$bin" >/dev/null 2>&1)
  c=$(cpu_of "$dir/time.txt")
  total=$(echo "$total + $c" | bc -l)
  runs=$((runs + 1))
  rm -rf "$dir"
done
awk -v p="$plan_cpu" -v t="$total" -v n="$runs" -v k="$planned" -v s="$sectors" 'BEGIN {
  w = t / n * k
  printf "planned %d units of %d sectors: %.2f CPU s\n", k, s, p
  printf "worker, %d sample units: %.2f CPU s, mean %.2f s; estimated for all %d units: %.0f CPU s\n", n, t, t / n, k, w
  printf "planning / worker: %.4f%%\n", 100 * p / w
}'
