#!/usr/bin/env bash
# Benchmark ladder: builds a baseline revision and the current tree, runs both
# side by side (interleaved, so machine noise hits both alike) on a ladder of
# work units, checks that the result files are identical and prints per unit
# the CPU and wall time of each, the ratio, prime steps and tested candidates
# per second, and peak memory. The ratio and the rates use CPU seconds (user +
# system): the client library's 2 s pause before exit is no work, and CPU time
# is steadier than wall time on a busy machine. With --repeat N each figure is
# the median of N interleaved runs.
#
#   bench/worker/compare.sh [--baseline REV] [--units "10 11 12 13"] [--no-extra] [--no-campaign]
#                    [--only REGEX] [--repeat N] [--unit "NAME|STATE"]... [--trails GRID]
#   bench/worker/compare.sh --binaries BASELINE_BIN CURRENT_BIN [...]
#
# --trails GRID re-walks every stretch of the current build's trail of each
# unit with GRID spot-check --all (GRID is abundia-grid) and says in the
# last column whether it chains from the unit to the result; a trail that
# does not ends the run like a result that differs.
#
# --binaries compares two builds already made instead of building, for
# example the development build and the static release build.
#
# REV defaults to commit e1653ef (the plain build before the speed work).
# The ladder (upper bound 10^e, default abundance bound, no stored slot,
# enough sectors) is followed by resumed and small-abundance-bound units
# unless --no-extra is given, and by units cut as a real campaign cuts them
# (upper bounds 10^18 to 10^28, slots holding primes beyond the table) unless
# --no-campaign is given. --only keeps the units whose name matches REGEX
# (grep -E). Each --unit adds a work unit of its own after
# them: a name, "|", and the state file's lines separated by \n (as printf
# reads them).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
baseline=e1653ef
units="10 11 12 13"
extra=1
campaign=1
only=
repeat=1
base_bin=; cur_bin=
grid=
declare -a own_units=()
while [ $# -gt 0 ]; do
  case "$1" in
    --baseline) baseline=$2; shift 2 ;;
    --units) units=$2; shift 2 ;;
    --extra) extra=1; shift ;;
    --no-extra) extra=0; shift ;;
    --no-campaign) campaign=0; shift ;;
    --only) only=$2; shift 2 ;;
    --repeat) repeat=$2; shift 2 ;;
    --binaries) base_bin=$(realpath "$2"); cur_bin=$(realpath "$3"); shift 3 ;;
    --unit) own_units+=("$2"); shift 2 ;;
    --trails) grid=$(realpath "$2"); shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done

work=$(mktemp -d /tmp/abundia-bench-XXXXXX)
trap 'git -C "$root" worktree remove --force "$work/baseline-src" >/dev/null 2>&1 || true' EXIT

build() {  # build SRC DIR
  cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release -DABUNDIA_TESTS=OFF -DABUNDIA_BENCH=OFF >/dev/null
  cmake --build "$2" -j"$(nproc)" --target abundia >/dev/null
}
if [ -z "$base_bin" ]; then
  git -C "$root" worktree add --detach "$work/baseline-src" "$baseline" >/dev/null 2>&1
  build "$work/baseline-src" "$work/baseline-build"
  build "$root" "$work/current-build"
  base_bin=$work/baseline-build/abundia
  cur_bin=$work/current-build/abundia
fi

# name|state file (\n-separated)
declare -a ladder=()
for e in $units; do
  ub=1$(printf '%0*d' "$e" 0)
  ladder+=("1e$e|$ub\n0\n100000000000000\n1\n0\n0\n0\n0\n1000000\n")
done
if [ "$extra" = 1 ]; then
  ladder+=("1e12 resumed 3^3*5|1000000000000\n0\n100000000000000\n3\n0\n0\n0\n0\n1000000\n1 3 3\n2 1 5\n")
  ladder+=("1e12 abundance bound 1000|1000000000000\n0\n1000\n1\n0\n0\n0\n0\n1000000\n")
  ladder+=("1e13 abundance bound 1e6, 20 sectors|10000000000000\n0\n1000000\n1\n0\n0\n0\n0\n20\n")
fi
ladder+=(${own_units[@]+"${own_units[@]}"})

if [ "$campaign" = 1 ]; then
  source "$root/bench/worker/speed_units.sh"
  ladder+=("${speed_units[@]}")
fi
if [ -n "$only" ]; then
  declare -a kept=()
  for entry in "${ladder[@]}"; do
    if printf '%s\n' "${entry%%|*}" | grep -Eq -- "$only"; then kept+=("$entry"); fi
  done
  ladder=("${kept[@]}")
fi

median() {  # median of the arguments
  printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}

run() {  # run BIN UNIT_TEXT DIR -> prints "cpu_s wall_s maxrss_kb"
  rm -rf "$3"; mkdir -p "$3"; printf '%b' "$2" > "$3/inp.txt"
  (cd "$3" && /usr/bin/time -f "%U %S %e %M" -o time.txt "$1" >/dev/null 2>&1) || true
  awk '{printf "%.2f %.2f %d\n", $1 + $2, $3, $4}' "$3/time.txt"
}

printf "%-30s %9s %9s %7s %10s %10s %13s %13s %9s %9s %s\n" unit base_cpu cur_cpu ratio base_wall cur_wall \
  steps/s tested/s base_MB cur_MB result
for entry in "${ladder[@]}"; do
  name=${entry%%|*}; text=${entry#*|}
  bts=(); cts=(); bws=(); cws=(); bms=(); cms=()
  for ((r = 0; r < repeat; r++)); do
    read -r bw bwall bm < <(run "$base_bin" "$text" "$work/b")
    read -r cw cwall cm < <(run "$cur_bin" "$text" "$work/c")
    bts+=("$bw"); cts+=("$cw"); bws+=("$bwall"); cws+=("$cwall"); bms+=("$bm"); cms+=("$cm")
  done
  bt=$(median "${bts[@]}"); ct=$(median "${cts[@]}")
  bwt=$(median "${bws[@]}"); cwt=$(median "${cws[@]}")
  bm=$(median "${bms[@]}"); cm=$(median "${cms[@]}")
  same=identical
  cmp -s "$work/b/result.txt" "$work/c/result.txt" || same=DIFFERENT
  trail_note=
  if [ -n "$grid" ] && [ "$same" = identical ]; then
    if chained=$("$grid" spot-check --all "$work/c/inp.txt" "$work/c/result.txt" "$work/c/trail.txt" 2>&1); then
      trail_note=", trail of $(echo "$chained" | awk '{print $(NF-1)}') stretches chains"
    else
      echo "the trail of $name does not chain: $chained" >&2
      exit 1
    fi
  fi
  mapfile -t res < "$work/c/result.txt"
  steps=${res[6]}; tested=${res[4]}
  printf "%-30s %9.2f %9.2f %6.1fx %10.2f %10.2f %13.0f %13.0f %9.1f %9.1f %s\n" "$name" "$bt" "$ct" \
    "$(echo "$bt / $ct" | bc -l)" "$bwt" "$cwt" \
    "$(echo "$steps / $ct" | bc -l)" "$(echo "$tested / $ct" | bc -l)" "$(echo "$bm / 1024" | bc -l)" "$(echo "$cm / 1024" | bc -l)" "$same$trail_note"
  [ "$same" = identical ] || { echo "results differ for $name" >&2; diff "$work/b/result.txt" "$work/c/result.txt" >&2 || true; exit 1; }
done
