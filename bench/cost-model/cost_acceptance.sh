#!/usr/bin/env bash
# How proportional the estimates are: plans units of about SECONDS CPU
# seconds with "plan --cpu" at five places (the start, middle and near the end
# of a fresh 10^21 walk, a 10^24 stretch and a 10^28 stretch), runs UNITS of
# them at each place with the worker (CPU seconds, user + system, from GNU
# time) and prints every unit, then over all of them: the median of measured
# over estimated CPU, the share of units within 25 % of that median and
# within a factor of 2 of it, the 95th and 5th percentiles of unit CPU time
# and their ratio, and what planning cost against the work it planned.
# Each unit's line also carries its result's candidates tested, divisor work
# and prime steps, and whether the run stopped short because a work counter
# passed its cap (it then leaves a gap for the operator to plan again); such
# runs are counted.
#
#   bench/cost-model/cost_acceptance.sh [--cpu SECONDS] [--units UNITS] [--build DIR] [--places "NAME..."] [--jobs N]
#       defaults: 30 s, 15 units, all five places
#       (e21 e21-middle e21-end e24-stretch e28-stretch), one place at a time
#       (--jobs N: N places side by side, one core each)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build cpu=30 units=15 jobs=1 places="e21 e21-middle e21-end e24-stretch e28-stretch"
while [ $# -gt 0 ]; do
  case "$1" in
    --cpu) cpu=$2; shift 2 ;;
    --units) units=$2; shift 2 ;;
    --build) build=$(realpath -m "$2"); shift 2 ;;
    --places) places=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    *) echo "usage: cost_acceptance.sh [--cpu SECONDS] [--units UNITS] [--build DIR] [--places NAMES] [--jobs N]" >&2; exit 2 ;;
  esac
done
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (GNU time)" >&2; exit 1; }
command -v gawk > /dev/null || { echo "needs gawk (GNU awk; scripts/setup.sh installs it)" >&2; exit 1; }
grid=$build/abundia-grid
work=$(mktemp -d /tmp/abundia-cost-acceptance-XXXXXX)
trap 'rm -rf "$work"' EXIT

fresh() { printf '%s\n0\n100000000000000\n1\n0\n0\n0\n0\n1\n' "$1" > "$2"; }
# The start of unit K of a coarse dry plan: a place K/UNITS of the way along.
place() {  # START SECTORS K OUT
  "$grid" plan --out "$work/coarse" --sectors "$2" --no-estimate --units $(($3 + 1)) "$1" 2>/dev/null
  cp "$work/coarse/$(sed -n "$(($3 + 2))p" "$work/coarse/manifest.csv" | cut -d, -f1)" "$4"
  rm -rf "$work/coarse"
}
fresh 1000000000000000000000 "$work/e21"
fresh 1000000000000000000000000 "$work/e24"
fresh 10000000000000000000000000000 "$work/e28"
wanted() { [[ " $places " == *" $1 "* ]]; }
! wanted e21-middle || place "$work/e21" 100000 33 "$work/e21-middle"   # about 6.7 million sectors in all
! wanted e21-end || place "$work/e21" 100000 64 "$work/e21-end"
! wanted e24-stretch || place "$work/e24" 10000000 13 "$work/e24-stretch"
! wanted e28-stretch || place "$work/e28" 10000000 12 "$work/e28-stretch"

# Plans and runs the units of one place into $work/units-PLACE.csv.
run_place() {  # PLACE
  local p=$1 dir=$work/plan-$1 run=$work/run-$1 name sectors est c
  /usr/bin/time -f '%U %S' -o "$work/plan-$p.time" "$grid" plan --out "$dir" --cpu "$cpu" --units "$units" \
    "$work/$p" 2>/dev/null
  while IFS=, read -r name _ sectors est; do
    mkdir "$run" && cp "$dir/$name" "$run/inp.txt"
    (cd "$run" && /usr/bin/time -f '%U %S' -o time.txt "$build/abundia" >/dev/null 2>&1)
    c=$(awk '{printf "%.2f", $1 + $2}' "$run/time.txt")
    # p_cnt, workpoint and primepoint are the result's 5th to 7th lines.
    echo "$p,$name,$sectors,$est,$c,$(awk -v c="$c" -v e="$est" 'BEGIN {printf "%.3f", c / e}'),$(awk '
      NR == 5 { t = $1 } NR == 6 { w = $1 } NR == 7 { q = $1 }
      END { printf "%s,%s,%s,%s", t, w, q, (w > 40000000000 || q > 40000000000) ? "yes" : "no" }' "$run/result.txt")"
    rm -rf "$run"
  done < <(tail -n +2 "$dir/manifest.csv") > "$work/units-$p.csv"
}
running=0
for p in $places; do
  run_place "$p" &
  if [ $((++running)) -ge "$jobs" ]; then wait -n; running=$((running - 1)); fi
done
wait
echo "place,unit,sectors,est_cpu_s,cpu_s,ratio,p_cnt,workpoint,primepoint,capped"
for p in $places; do cat "$work/units-$p.csv"; done | tee "$work/units.csv"
plan_cpu=$(cat "$work"/plan-*.time | awk '{s += $1 + $2} END {printf "%.2f", s}')
# The percentiles sort with GNU awk's asort.
sort -t, -k6 -g "$work/units.csv" | gawk -F, -v plan="$plan_cpu" '
  { r[NR] = $6; c[NR] = $5; total += $5; if ($10 == "yes") capped++ }
  END {
    n = NR; m = (n % 2) ? r[(n + 1) / 2] : (r[n / 2] + r[n / 2 + 1]) / 2
    for (i = 1; i <= n; i++) {
      if (r[i] >= m / 1.25 && r[i] <= m * 1.25) w25++
      if (r[i] >= m / 2 && r[i] <= m * 2) w2++
    }
    asort(c)
    p5 = c[int(0.05 * (n - 1)) + 1]; p95 = c[int(0.95 * (n - 1) + 0.999999) + 1 > n ? n : int(0.95 * (n - 1) + 0.999999) + 1]
    printf "units: %d; median measured/estimate: %.3f\n", n, m
    printf "within 25%% of the median: %d (%.0f%%); within a factor 2: %d (%.0f%%)\n", w25, 100 * w25 / n, w2, 100 * w2 / n
    printf "unit CPU: 5th percentile %.2f s, 95th %.2f s, ratio %.2f\n", p5, p95, p95 / p5
    printf "planning: %.2f CPU s for %.1f CPU s of work (%.2f%%)\n", plan, total, 100 * plan / total
    printf "runs stopped short by the work cap: %d\n", capped
  }'
