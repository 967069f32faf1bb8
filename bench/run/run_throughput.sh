#!/usr/bin/env bash
# What running a campaign on several cores gains: the same fresh campaign run
# with 1 job and with N jobs, interleaved, REPEAT times each, from the same
# plan (the same units), each into a ledger of its own. Prints per run the
# wall time, the workers' CPU seconds (the ledger's, from each worker's
# rusage) and the runner's own CPU seconds (its summary), then the median of
# each and the ratio of the medians' wall times, N jobs against 1.
#
#   bench/run/run_throughput.sh [--to BOUND] [--cpu SECONDS] [--jobs N] [--repeat R]
#       defaults: 10^14, units of about 2.5 CPU s (16 units), 2 jobs, 3 rounds
#
# Wall time is measured around the whole command; it includes start-up and
# the client library's 2 s pause before the last unit's worker exits.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
grid=$root/build/abundia-grid
bound=1e14 cpu=2.5 jobs=2 repeat=3
while [ $# -gt 0 ]; do
  case "$1" in
    --to) bound=$2; shift 2 ;;
    --cpu) cpu=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --repeat) repeat=$2; shift 2 ;;
    *) echo "usage: run_throughput.sh [--to BOUND] [--cpu SECONDS] [--jobs N] [--repeat R]" >&2; exit 2 ;;
  esac
done
[ -x "$grid" ] || { echo "no $grid: build first" >&2; exit 1; }
work=$(mktemp -d /tmp/abundia-run-throughput-XXXXXX)
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
# One campaign: prints "jobs wall workers_cpu runner_cpu load", the last the
# machine's load average over the minute before it ended (other work on the
# machine shows there).
campaign() {
  local j=$1 dir=$work/$1-$2 t0 t1
  mkdir -p "$dir"
  t0=$(now)
  "$grid" run --db "$dir/ledger.db" --to "$bound" --cpu "$cpu" --jobs "$j" > "$dir/summary" 2> "$dir/log" ||
    { echo "campaign with $j jobs failed:" >&2; cat "$dir/log" "$dir/summary" >&2; exit 1; }
  t1=$(now)
  local workers runner
  workers=$("$grid" ledger --db "$dir/ledger.db" status |
    awk -F, 'NR == 1 { for (i = 1; i <= NF; i++) if ($i == "cpu_seconds") c = i } NR == 2 { print $c }')
  runner=$(sed -n 's/^runner.s CPU: *\([0-9.]*\) s.*/\1/p' "$dir/summary")
  echo "$j $(echo "$t1 - $t0" | bc -l) $workers $runner $(cut -d' ' -f1 /proc/loadavg)"
  rm -rf "$dir"
}

echo "campaign up to $bound, units of about $cpu CPU s; 1 job against $jobs, $repeat rounds, interleaved"
echo "jobs wall_s workers_cpu_s runner_cpu_s load"
for ((r = 1; r <= repeat; r++)); do
  if [ $((r % 2)) = 1 ]; then order="1 $jobs"; else order="$jobs 1"; fi
  for j in $order; do campaign "$j" "$r" | tee -a "$work/runs"; done
done
awk -v n="$jobs" '
  function median(a, k,   i, j, t) {
    for (i = 1; i <= k; i++) for (j = i + 1; j <= k; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
    return k % 2 ? a[(k + 1) / 2] : (a[k / 2] + a[k / 2 + 1]) / 2
  }
  { k = ++count[$1]; wall[$1, k] = $2; cpu[$1, k] = $3; own[$1, k] = $4 }
  END {
    for (j in count) {
      delete w; delete c; delete o
      for (k = 1; k <= count[j]; k++) { w[k] = wall[j, k]; c[k] = cpu[j, k]; o[k] = own[j, k] }
      mw[j] = median(w, count[j]); mc[j] = median(c, count[j]); mo[j] = median(o, count[j])
      printf "median, %d job(s): wall %.2f s, workers %.2f CPU s, runner %.3f CPU s (%.2f%% of the workers)\n",
        j, mw[j], mc[j], mo[j], 100 * mo[j] / mc[j]
    }
    printf "wall time with %d jobs / with 1 job: %.3f\n", n, mw[n] / mw[1]
  }' "$work/runs"
