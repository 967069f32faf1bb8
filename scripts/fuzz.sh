#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs each from its seed corpus, with one
# worker, for a bounded time or number of runs: the state-file reader (seeds
# in fuzz/corpus) for three quarters of the time, the operator's result
# reader (seeds in fuzz/corpus-results) for the rest, and then the finding
# reader with the verification behind it (seeds in fuzz/corpus-findings)
# and the trail's reader (seeds in fuzz/corpus-trails) for a fifth of the
# time more each, and the server's whole path for an upload (check against a
# unit, compare, the ledger's add; seeds in fuzz/corpus-server and
# fuzz/corpus-results) for another fifth, with inputs past the 64 KiB an
# upload may hold.
#   scripts/fuzz.sh                 120 + 24 + 24 + 24 seconds (the CI run)
#   scripts/fuzz.sh -time 2400      40 minutes
#   scripts/fuzz.sh -runs 10000000  ten million executions of each
# Environment: FUZZ_BUILD_DIR (default build-fuzz), FUZZ_WORK_DIR (default a
# new directory under /tmp: the inputs found on the way, any crash input and
# the log), CXX (default clang++-14, else clang++).
# Exits non-zero on any crash, leak, sanitizer report or timeout; the input
# that caused it is left in the work directory.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

seconds=120 runs=
case "${1:-}" in
  "") ;;
  -time) seconds="${2:?-time needs seconds}" ;;
  -runs) runs="${2:?-runs needs a count}" ;;
  *) echo "usage: fuzz.sh [-time SECONDS | -runs N]" >&2; exit 2 ;;
esac

if [ -z "${CXX:-}" ]; then
  if command -v clang++-14 >/dev/null; then CXX=clang++-14; else CXX=clang++; fi
fi
build_dir=${FUZZ_BUILD_DIR:-build-fuzz}
CXX=$CXX cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DABUNDIA_SANITIZE=ON -DABUNDIA_FUZZ=ON \
  -DABUNDIA_TESTS=OFF -DABUNDIA_BENCH=OFF >/dev/null
cmake --build "$build_dir" -j2 --target fuzz_state_reader fuzz_result_reader fuzz_finding_reader fuzz_trail_reader \
  fuzz_server_path

work=${FUZZ_WORK_DIR:-$(mktemp -d /tmp/abundia-fuzz-XXXXXX)}
mkdir -p "$work"
# The targets rewrite small files per input: on tmpfs when there is one.
if [ -w /dev/shm ]; then scratch=$(mktemp -d /dev/shm/abundia-fuzz-XXXXXX); else scratch=$(mktemp -d "$work/scratch-XXXXXX"); fi
trap 'rm -rf "$scratch"' EXIT
export ABUNDIA_FUZZ_TMPDIR="$scratch"
# A report from either sanitizer ends the run; libFuzzer then keeps the input.
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=0:handle_abort=1:print_summary=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

echo "fuzz.sh: work directory $work"
# run_target NAME SEED_CORPUS DICTIONARY SHARE_OF_THE_TIME_IN_TWENTIETHS [MAX_LEN [MORE_SEEDS]]
run_target() {
  local name=$1 seeds=$2 dict=$3 twentieths=$4 max_len=${5:-4096} more_seeds=${6:-} limit
  if [ -n "$runs" ]; then limit=(-runs="$runs"); else limit=(-max_total_time=$((seconds * twentieths / 20))); fi
  mkdir -p "$work/$name"
  set +e
  # New inputs go to the first directory; the seed corpus is only read.
  "$build_dir/fuzz/$name" "$work/$name" "$seeds" ${more_seeds:+"$more_seeds"} ${dict:+-dict="$dict"} -max_len="$max_len" -timeout=10 \
    -rss_limit_mb=2048 -artifact_prefix="$work/$name-" -print_final_stats=1 "${limit[@]}" >"$work/$name.log" 2>&1
  local status=$?
  set -e
  # The log has a line for every new input; show the rest.
  grep -vE '^#[0-9]+[[:space:]]+(NEW|REDUCE)' "$work/$name.log" | tail -n 40
  local executed
  executed=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$name.log" | tail -1)
  echo "fuzz.sh: $name: ${executed:-?} executions, libFuzzer status $status"
  if [ "$status" != 0 ] || grep -qE "runtime error|ERROR: (Address|Leak|UndefinedBehavior)Sanitizer|invariant broken" "$work/$name.log"; then
    echo "fuzz.sh: $name FAILED, see $work/$name.log and the $name-crash-*/leak-*/timeout-* inputs in $work" >&2
    return 1
  fi
}
failed=0
run_target fuzz_state_reader "$root/fuzz/corpus" "$root/fuzz/state_file.dict" 15 || failed=1
run_target fuzz_result_reader "$root/fuzz/corpus-results" "$root/fuzz/result_file.dict" 5 || failed=1
run_target fuzz_finding_reader "$root/fuzz/corpus-findings" "$root/fuzz/finding_line.dict" 4 || failed=1
run_target fuzz_trail_reader "$root/fuzz/corpus-trails" "$root/fuzz/trail.dict" 4 || failed=1
run_target fuzz_server_path "$root/fuzz/corpus-server" "$root/fuzz/result_file.dict" 4 70000 "$root/fuzz/corpus-results" || failed=1
exit $failed
