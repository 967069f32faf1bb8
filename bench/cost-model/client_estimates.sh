#!/usr/bin/env bash
# The runtime the stock grid client expects for units of real size against
# the runtime they take: plans UNITS units of about SECONDS reference CPU
# seconds ("plan --cpu", default an hour) from each of three places of the
# speed benchmark (bench/worker/speed_units.sh: the fresh 10^21 walk, 10^21 deep in
# the 389*30011 subtree, the deep path below 2.8*10^18), gives each unit the
# rsc_fpops_est the work generator gives it (its estimate times SCALE, the
# ledger's calibration, times the 1e9 flops the client counts for the
# application), and runs each under the client (scripts/run-under-client.sh,
# one core each, JOBS at once). For every unit: the runtime the client showed
# before the task began, the CPU and elapsed time the task took, and their
# ratio; then how many came within a factor of 2.
#
#   bench/cost-model/client_estimates.sh [--cpu SECONDS] [--units N] [--scale S] [--jobs N]
#                             [--places "0 1 2"] [--build DIR] [--keep DIR]
#       defaults: 3600 s, 2 units per place, every unit at once, and the
#       scale calibrated at each place as the generator calibrates a
#       campaign: the median of measured over estimated CPU of the units run
#       before, here three units of 30 s planned from the same start and run
#       alone (--scale 1: a campaign's first units, before any result)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build cpu=3600 units=2 scale=auto jobs=0 places="0 1 2" keep=
while [ $# -gt 0 ]; do
  case "$1" in
    --cpu) cpu=$2; shift 2 ;;
    --units) units=$2; shift 2 ;;
    --scale) scale=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --places) places=$2; shift 2 ;;
    --build) build=$(realpath -m "$2"); shift 2 ;;
    --keep) keep=$2; shift 2 ;;
    *) sed -n '14,17p' "$0" >&2; exit 2 ;;
  esac
done
. "$root/bench/worker/speed_units.sh"
if [ -n "$keep" ]; then
  mkdir -p "$keep"; work=$(realpath "$keep")
else
  work=$(mktemp -d /tmp/abundia-client-estimates-XXXXXX)
  trap 'rm -rf "$work"' EXIT
fi
# The client must not give up on a unit the model underestimates.
timeout=$(awk -v c="$cpu" 'BEGIN { printf "%d", 20 * c + 600 }')

# The median of measured over estimated CPU of three units of 30 s from the
# start of place P, each run by the worker alone.
calibrate() {  # P
  local p=$1 name est c
  "$build/abundia-grid" plan --out "$work/calib-$p" --cpu 30 --units 3 --prefix "calib$p" "$work/start-$p" 2> /dev/null
  while IFS=, read -r name _ _ est; do
    mkdir "$work/calib-$p/run" && cp "$work/calib-$p/$name" "$work/calib-$p/run/inp.txt"
    (cd "$work/calib-$p/run" && /usr/bin/time -f '%U %S' -o time.txt "$build/abundia" > /dev/null 2>&1)
    c=$(awk '{ print $1 + $2 }' "$work/calib-$p/run/time.txt")
    awk -v c="$c" -v e="$est" 'BEGIN { printf "%.6f\n", c / e }'
    rm -rf "$work/calib-$p/run"
  done < <(tail -n +2 "$work/calib-$p/manifest.csv") | sort -g | sed -n 2p
}

run_unit() {  # PLACE UNIT EST SCALE
  local p=$1 name=$2 est=$3 scale=$4 fpops
  fpops=$(awk -v e="$est" -v s="$scale" 'BEGIN { printf "%.6g", e * s * 1e9 }')
  bash "$root/scripts/run-under-client.sh" "$work/plan-$p/$name" --bin "$build/abundia" --fpops-est "$fpops" \
    --estimate-out "$work/$name.expected" --ckpt 60 --timeout "$timeout" > "$work/$name.log" 2>&1 || true
  local expected cpu_s elapsed
  expected=$(cat "$work/$name.expected" 2> /dev/null || echo "")
  read -r cpu_s elapsed < <(sed -n 's/^== CPU time: \([0-9.]*\) s, elapsed: \([0-9.]*\) s$/\1 \2/p' "$work/$name.log")
  local label=${speed_units[$p]%%|*}
  echo "${label//,/;},$name,$est,$scale,$fpops,${expected:-},${cpu_s:-},${elapsed:-}" > "$work/$name.csv"
}

running=0
for p in $places; do
  printf '%b' "${speed_units[$p]#*|}" > "$work/start-$p"
  s=$scale
  [ "$s" != auto ] || s=$(calibrate "$p")
  "$build/abundia-grid" plan --out "$work/plan-$p" --cpu "$cpu" --units "$units" --prefix "place$p" "$work/start-$p" \
    2> "$work/plan-$p.log"
  while IFS=, read -r name _ _ est; do
    run_unit "$p" "$name" "$est" "$s" &
    running=$((running + 1))
    if [ "$jobs" -gt 0 ] && [ "$running" -ge "$jobs" ]; then wait -n; running=$((running - 1)); fi
  done < <(tail -n +2 "$work/plan-$p/manifest.csv")
done
wait
echo "place,unit,est_cpu_s,scale,rsc_fpops_est,client_expected_s,cpu_s,elapsed_s,cpu_over_expected"
cat "$work"/*.csv | awk -F, -v OFS=, '{ print $0, ($6 > 0 && $7 > 0) ? sprintf("%.3f", $7 / $6) : "" }' |
  tee "$work/units.txt"
awk -F, '$9 != "" { n++; if ($9 >= 0.5 && $9 <= 2) w++ }
  END { printf "units compared: %d; client estimate within a factor of 2 of the CPU time: %d\n", n, w }' "$work/units.txt"
