#!/usr/bin/env bash
# Checks a forecast against the walk run to its end: forecasts the walk from
# START, plans it whole into units of about SECONDS CPU seconds, runs every
# unit with the worker (CPU seconds, user + system, from GNU time) and prints
# both totals and whether the measured one lies within the stated
# uncertainty.
#
#   bench/cost-model/forecast_check.sh [--cpu SECONDS] [--build DIR] START_FILE
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build cpu=30
while [ $# -gt 1 ]; do
  case "$1" in
    --cpu) cpu=$2; shift 2 ;;
    --build) build=$(realpath -m "$2"); shift 2 ;;
    *) break ;;
  esac
done
[ $# -eq 1 ] || { echo "usage: forecast_check.sh [--cpu SECONDS] [--build DIR] START_FILE" >&2; exit 2; }
start=$1
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (GNU time)" >&2; exit 1; }
work=$(mktemp -d /tmp/abundia-forecast-XXXXXX)
trap 'rm -rf "$work"' EXIT

/usr/bin/time -f '%U %S' -o "$work/forecast.time" "$build/abundia-grid" forecast "$start" > "$work/forecast.csv"
/usr/bin/time -f '%U %S' -o "$work/plan.time" "$build/abundia-grid" plan --out "$work/units" --cpu "$cpu" \
  --units 1000000000 "$start" 2>/dev/null
total=0 units=0 estimated=0
while IFS=, read -r name _ _ est; do
  run=$work/run
  mkdir "$run" && cp "$work/units/$name" "$run/inp.txt"
  (cd "$run" && /usr/bin/time -f '%U %S' -o time.txt "$build/abundia" >/dev/null 2>&1)
  [ "$(tail -n 1 "$run/result.txt")" = t ] || [ "$(tail -n 1 "$run/result.txt")" = c ] ||
    echo "warning: $name left findings" >&2
  total=$(awk -v t="$total" '{printf "%.2f", t + $1 + $2}' "$run/time.txt")
  estimated=$(awk -v t="$estimated" -v e="$est" 'BEGIN {printf "%.3f", t + e}')
  units=$((units + 1))
  rm -rf "$run"
done < <(tail -n +2 "$work/units/manifest.csv")
cat "$work/forecast.csv"
awk -F, -v total="$total" -v units="$units" -v planned="$estimated" \
  -v fcpu="$(awk '{print $1 + $2}' "$work/forecast.time")" -v pcpu="$(awk '{print $1 + $2}' "$work/plan.time")" \
  'NR == 2 {
     printf "forecast: %.0f +- %.0f CPU s (%.1f CPU s to forecast)\n", $4, $5, fcpu
     printf "run as %d units (planned estimate %.0f CPU s, %.1f CPU s to plan): %.1f CPU s measured\n", units, planned, pcpu, total
     printf "measured / forecast: %.3f; within the stated uncertainty: %s\n", total / $4,
       (total >= $4 - $5 && total <= $4 + $5) ? "yes" : "NO"
   }' "$work/forecast.csv"
