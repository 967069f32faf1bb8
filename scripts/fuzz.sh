#!/usr/bin/env bash
# Builds the state-file fuzz target with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs it from the seed corpus in
# fuzz/corpus, with one worker, for a bounded time or number of runs.
#   scripts/fuzz.sh                 120 seconds (the CI run)
#   scripts/fuzz.sh -time 2400      40 minutes
#   scripts/fuzz.sh -runs 10000000  ten million executions
# Environment: FUZZ_BUILD_DIR (default build-fuzz), FUZZ_WORK_DIR (default a
# new directory under /tmp: the inputs found on the way, any crash input and
# the log), CXX (default clang++-14, else clang++).
# Exits non-zero on any crash, leak, sanitizer report or timeout; the input
# that caused it is left in the work directory.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

limit=(-max_total_time=120)
case "${1:-}" in
  "") ;;
  -time) limit=(-max_total_time="${2:?-time needs seconds}") ;;
  -runs) limit=(-runs="${2:?-runs needs a count}") ;;
  *) echo "usage: fuzz.sh [-time SECONDS | -runs N]" >&2; exit 2 ;;
esac

if [ -z "${CXX:-}" ]; then
  if command -v clang++-14 >/dev/null; then CXX=clang++-14; else CXX=clang++; fi
fi
build_dir=${FUZZ_BUILD_DIR:-build-fuzz}
CXX=$CXX cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DABUNDIA_SANITIZE=ON -DABUNDIA_FUZZ=ON \
  -DABUNDIA_TESTS=OFF -DABUNDIA_BENCH=OFF >/dev/null
cmake --build "$build_dir" -j2 --target fuzz_state_reader

work=${FUZZ_WORK_DIR:-$(mktemp -d /tmp/abundia-fuzz-XXXXXX)}
mkdir -p "$work/corpus"
# The target rewrites two small files per input: on tmpfs when there is one.
if [ -w /dev/shm ]; then scratch=$(mktemp -d /dev/shm/abundia-fuzz-XXXXXX); else scratch=$(mktemp -d "$work/scratch-XXXXXX"); fi
trap 'rm -rf "$scratch"' EXIT
export ABUNDIA_FUZZ_TMPDIR="$scratch"
# A report from either sanitizer ends the run; libFuzzer then keeps the input.
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=0:handle_abort=1:print_summary=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

echo "fuzz.sh: work directory $work"
set +e
# New inputs go to the first directory; the seed corpus is only read.
"$build_dir/fuzz/fuzz_state_reader" "$work/corpus" "$root/fuzz/corpus" \
  -dict="$root/fuzz/state_file.dict" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$work/" -print_final_stats=1 "${limit[@]}" >"$work/fuzz.log" 2>&1
status=$?
set -e
# The log has a line for every new input; show the rest.
grep -vE '^#[0-9]+[[:space:]]+(NEW|REDUCE)' "$work/fuzz.log" | tail -n 80

runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/fuzz.log" | tail -1)
echo "fuzz.sh: ${runs:-?} executions, libFuzzer status $status"
if [ "$status" != 0 ] || grep -qE "runtime error|ERROR: (Address|Leak|UndefinedBehavior)Sanitizer|invariant broken" "$work/fuzz.log"; then
  echo "fuzz.sh: FAILED, see $work/fuzz.log and the crash-*/leak-*/timeout-* inputs in $work" >&2
  exit 1
fi
