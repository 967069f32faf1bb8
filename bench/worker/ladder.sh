#!/usr/bin/env bash
# Runs abundia on a ladder of whole work units (upperbound 10^10, 10^11, ...,
# lowerbound 0, the default abundance bound, no stored slot, a sector count no
# unit uses up) and prints, per unit: wall time, the walk's share of it, prime
# steps and tested candidates per second of walk, and peak memory.
#
#   bench/worker/ladder.sh [BINARY] [EXPONENT ...]     default: build/abundia 10 11 12 13
#
# Each unit runs in a fresh scratch directory, as a grid client would start
# it. The client library waits 2 s in boinc_finish before the process exits;
# the rates are taken over the wall time less those 2 s.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=$(realpath "${1:-$root/build/abundia}")
shift || true
exponents=("$@")
[ ${#exponents[@]} -gt 0 ] || exponents=(10 11 12 13)
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (GNU time)" >&2; exit 1; }

finish_pause=2.0
printf '%-8s %10s %9s %12s %14s %14s %12s %10s\n' \
  upperbnd "wall s" "walk s" "prime steps" "steps/s" "tested" "tested/s" "peak MB"
for e in "${exponents[@]}"; do
  upper=1$(printf '%0*d' "$e" 0)
  dir=$(mktemp -d /tmp/abundia-ladder-XXXXXX)
  printf '%s\n0\n100000000000000\n1\n0\n0\n0\n0\n4000000000\n' "$upper" > "$dir/inp.txt"
  (cd "$dir" && /usr/bin/time -v -o time.txt "$bin" > /dev/null)
  mapfile -t r < "$dir/result.txt"
  if [ "${r[3]}" != 1 ] || [ "${r[-1]}" != t ]; then
    echo "10^$e: the walk did not run to its end (slotptr ${r[3]}, mark ${r[-1]}); see $dir" >&2
    exit 1
  fi
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s}' "$dir/time.txt")
  peak_kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$dir/time.txt")
  awk -v e="$e" -v wall="$wall" -v pause="$finish_pause" -v steps="${r[6]}" -v tested="${r[4]}" -v kb="$peak_kb" 'BEGIN {
    walk = wall - pause; if (walk <= 0) walk = 0.001
    printf "10^%-5s %10.2f %9.2f %12d %14.0f %14d %12.0f %10.1f\n", e, wall, walk, steps, steps / walk, tested, tested / walk, kb / 1024
  }'
  rm -rf "$dir"
done
