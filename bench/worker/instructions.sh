#!/usr/bin/env bash
# Instructions, not seconds: runs the speed benchmark's realistic units
# (bench/worker/speed_units.sh) under callgrind, which counts every instruction
# exactly whatever else loads the machine, and prints per unit the
# candidates tested, the search's nodes (those the result counts and those
# actually searched, the rest supplied by the memo of small targets), and
# the instructions per candidate of the walk (everything outside the
# weirdness test), of a candidate's set-up (the test outside its subset
# search), and of the search per searched node and per counted node.
#
#   bench/worker/instructions.sh [--binaries BIN STATS_BIN] [--only REGEX] [--jobs N] [--keep DIR]
#
# Without --binaries it builds the tree twice: the worker as released
# (measured) and with -DABUNDIA_SEARCH_STATS=ON (run natively, for the count
# of nodes the memo supplies; its result file must equal the measured one).
# --jobs runs that many units side by side (default 4: instruction counts do
# not depend on it). --keep leaves the callgrind files in DIR.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/bench/worker/speed_units.sh"
bin=; stats_bin=; only=; jobs=4; keep=
while [ $# -gt 0 ]; do
  case "$1" in
    --binaries) bin=$(realpath "$2"); stats_bin=$(realpath "$3"); shift 3 ;;
    --only) only=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --keep) keep=$(realpath -m "$2"); shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
command -v valgrind >/dev/null || { echo "needs valgrind" >&2; exit 1; }

work=$(mktemp -d /tmp/abundia-instructions-XXXXXX)
build() {  # build DIR [CMAKE ARGS]
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DABUNDIA_TESTS=OFF -DABUNDIA_BENCH=OFF \
    -DABUNDIA_TOOLS=OFF "$@" >/dev/null
  cmake --build "$dir" -j"$jobs" --target abundia >/dev/null
}
if [ -z "$bin" ]; then
  build "$work/build"
  build "$work/build-stats" -DABUNDIA_SEARCH_STATS=ON
  bin=$work/build/abundia
  stats_bin=$work/build-stats/abundia
fi

# The inclusive instruction count of the outermost calls of the functions
# whose names match REGEX (callgrind marks deeper recursion levels with ').
inclusive() {  # inclusive CALLGRIND_FILE REGEX
  callgrind_annotate --inclusive=yes --threshold=100 "$1" 2>/dev/null |
    awk -v re="$2" '$2 ~ /^\(/ && $0 ~ re && $0 !~ /'"'"'[0-9]/ {gsub(",", "", $1); s += $1} END {printf "%.0f\n", s}'
}

measure() {  # measure INDEX NAME TEXT: writes $work/INDEX.row
  local dir=$work/u$1
  mkdir -p "$dir/cg" "$dir/stats"
  printf '%b' "$3" > "$dir/cg/inp.txt"
  printf '%b' "$3" > "$dir/stats/inp.txt"
  (cd "$dir/stats" && "$stats_bin" >stdout.txt 2>stderr-run.txt) || true
  (cd "$dir/cg" && valgrind --tool=callgrind --callgrind-out-file=callgrind.out "$bin" >/dev/null 2>valgrind.txt) || true
  if ! cmp -s "$dir/cg/result.txt" "$dir/stats/result.txt"; then
    echo "$2: the two builds' results differ" >&2
    return 1
  fi
  local total search weird memo
  total=$(awk '/Collected :/ {print $4}' "$dir/cg/valgrind.txt")
  weird=$(inclusive "$dir/cg/callgrind.out" 'check_weird[(]')
  search=$(inclusive "$dir/cg/callgrind.out" 'subset_search<')
  memo=$(cat "$dir/stats/"stderr*.txt | awk '/memo-supplied nodes:/ {print $3}' | tail -1)
  mapfile -t in < "$dir/cg/inp.txt"
  mapfile -t out < "$dir/cg/result.txt"
  # Lines 5 and 8 of a state file: candidates tested and the search's nodes.
  awk -v name="$2" -v total="$total" -v weird="$weird" -v search="$search" -v memo="$memo" \
    -v cand=$((out[4] - in[4])) -v nodes=$((out[7] - in[7])) 'BEGIN {
    searched = nodes - memo
    printf "%-32s %10d %12d %12d %8.2f %9.0f %9.0f %9.0f %9.1f %9.1f\n", name, cand, nodes, searched,
      total / 1e9, total / cand, (total - weird) / cand, (weird - search) / cand, search / searched, search / nodes
  }' > "$work/$1.row"
  if [ -n "$keep" ]; then
    mkdir -p "$keep"
    cp "$dir/cg/callgrind.out" "$keep/callgrind.$1.out"
  fi
}

printf "%-32s %10s %12s %12s %8s %9s %9s %9s %9s %9s\n" unit candidates nodes searched "Ginstr" \
  "per cand" "walk/c" "setup/c" "srch/snode" "srch/node"
index=0
status=0
pids=()
for entry in "${speed_units[@]}"; do
  name=${entry%%|*}; text=${entry#*|}
  if [ -n "$only" ] && ! printf '%s\n' "$name" | grep -Eq -- "$only"; then continue; fi
  index=$((index + 1))
  measure "$index" "$name" "$text" &
  pids+=($!)
  if [ ${#pids[@]} -ge "$jobs" ]; then
    wait "${pids[0]}" || status=1
    pids=("${pids[@]:1}")
  fi
done
for pid in ${pids[@]+"${pids[@]}"}; do wait "$pid" || status=1; done
for ((i = 1; i <= index; i++)); do [ -f "$work/$i.row" ] && cat "$work/$i.row"; done
rm -rf "$work"
exit $status
