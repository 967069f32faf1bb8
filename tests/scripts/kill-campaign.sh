#!/usr/bin/env bash
# Kill/restart campaign: runs a work unit standalone, kills it with SIGKILL at
# random moments, starts it again in the same directory until it finishes,
# and compares the result with that of an uninterrupted run.
#
#   tests/scripts/kill-campaign.sh [--kills N] [--resumes M] [--bin FILE] [--grid FILE] [--seed S] [--keep DIR] [WORKUNIT]
#     --kills N   stop after the round in which the N-th kill lands (default 200)
#     --resumes M ... and at least M restarts have resumed from a checkpoint
#                 (default 1); a campaign that never gets there fails
#     --bin FILE  the build to run (default: build/tests/abundia_checkpoint_always,
#                 or $ABUNDIA_CHECKPOINT_ALWAYS_BIN): a test build whose client
#                 allows a checkpoint at every question
#     --grid FILE the operator's program (default: $ABUNDIA_GRID, or
#                 build/abundia-grid when it is there): every round's trail
#                 must then chain from the unit to its result, every stretch
#                 re-walked (abundia-grid spot-check --all); without one the
#                 trails are not checked, and the summary says so
#     --seed S    seed of the random kill moments (default: from the clock)
#     --keep DIR  keep the working directories under DIR
#     WORKUNIT    default examples/sample-1e11.txt
#
# Why the work unit is changed per round. The walk asks for a checkpoint only
# when its prime-step counter (line 7, primepoint) passes a multiple of
# 400,000,000, so a small work unit would never checkpoint, and a run resumed
# from a checkpoint, whose counter stands just past that multiple, never
# checkpoints again. Each round therefore stores a primepoint X steps below a
# multiple, with X drawn at random from the walk's length: its one checkpoint
# falls at a different place of the walk every round, and kills before it,
# after it and after the result is written (boinc_finish waits 2 s before the
# process ends) all occur; inside the few microseconds of the write itself
# only by chance, which is why a process-level test stops it there on purpose. The counter only counts, so the
# uninterrupted result of a round is the base work unit's with line 7 moved by
# the same amount; the campaign runs one shifted work unit uninterrupted to
# show that, and compares every round with it.
#
# A round: fresh directory with inp.txt; loop { start; pick a moment uniformly
# in [0, W); SIGKILL if still running; W *= 1.5 }, W starting at 1.2 times
# the time the uninterrupted run took to write its result,
# until a run ends by itself, with status 0. The result's state lines must be
# byte for byte the expected ones; the findings tail may repeat findings made
# again after a resume, so only its distinct lines are compared.
#
# Exit status 0 when every round's result matched, 1 otherwise, 2 on bad usage.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
kills_wanted=200
resumes_wanted=1
bin=${ABUNDIA_CHECKPOINT_ALWAYS_BIN:-$root/build/tests/abundia_checkpoint_always}
grid=${ABUNDIA_GRID:-}
[ -z "$grid" ] && [ -x "$root/build/abundia-grid" ] && grid=$root/build/abundia-grid
seed=$(date +%s)
keep=
wu=$root/examples/sample-1e11.txt
while [ $# -gt 0 ]; do
  case "$1" in
    --kills) kills_wanted=$2; shift ;;
    --resumes) resumes_wanted=$2; shift ;;
    --bin) bin=$2; shift ;;
    --grid) grid=$2; shift ;;
    --seed) seed=$2; shift ;;
    --keep) keep=$2; shift ;;
    -h|--help) sed -n '2,15p' "$0"; exit 0 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) wu=$1 ;;
  esac
  shift
done
[ -x "$bin" ] || { echo "no build $bin (build the tests, or pass --bin)" >&2; exit 2; }
[ -f "$wu" ] || { echo "no work unit $wu" >&2; exit 2; }
[ -z "$grid" ] || [ -x "$grid" ] || { echo "no operator's program $grid" >&2; exit 2; }
bin=$(realpath "$bin"); wu=$(realpath "$wu")
RANDOM=$seed

if [ -n "$keep" ]; then mkdir -p "$keep"; work=$(realpath "$keep"); else work=$(mktemp -d /tmp/abundia-kills-XXXXXX); fi
cleanup() { [ -n "${pid:-}" ] && kill -KILL "$pid" 2>/dev/null; [ -z "$keep" ] && rm -rf "$work"; return 0; }
trap cleanup EXIT

now_ms() { echo $(($(date +%s%N) / 1000000)); }
rand() { echo $(((RANDOM * 32768 + RANDOM) % $1)); }   # 0 .. n-1, n < 2^30

# Runs the build once in directory $1, uninterrupted; prints the time in ms
# until its result file appeared (after that, boinc_finish only waits).
run_whole() {
  local t0 t1 p
  t0=$(now_ms); t1=
  (cd "$1" && exec "$bin" > /dev/null) &
  p=$!
  while kill -0 "$p" 2>/dev/null; do
    [ -z "$t1" ] && [ -f "$1/result.txt" ] && t1=$(now_ms)
    sleep 0.01
  done
  wait "$p"
  echo $((${t1:-$(now_ms)} - t0))
}

# The state lines of a result (8 + slotptr lines) and its distinct tail lines.
state_part() { awk 'NR == 4 { n = 8 + $1 } NR <= n' "$1"; }
tail_part() { awk 'NR == 4 { n = 8 + $1 } NR > n && $0 != ""' "$1" | sort -u; }
with_line7() { awk -v v="$2" 'NR == 7 { print v; next } { print }' "$1"; }

# The base work unit, uninterrupted.
mkdir -p "$work/reference"
cp "$wu" "$work/reference/inp.txt"
wall=$(run_whole "$work/reference")
ref=$work/reference/result.txt
[ -s "$ref" ] || { echo "the uninterrupted run wrote no result" >&2; exit 1; }
base_pp=$(sed -n 7p "$wu")
steps=$(($(sed -n 7p "$ref") - base_pp))     # prime steps of the whole walk
[ "$steps" -gt 0 ] || { echo "the walk takes no prime steps" >&2; exit 1; }
multiple=$(((base_pp / 400000000 + 1) * 400000000))
echo "work unit $wu: $steps prime steps, result written ${wall} ms after the start; seed $seed"

# The primepoint of a round's work unit, and the result expected from it.
round_unit() { with_line7 "$wu" "$2" > "$1/inp.txt"; }
expected() { with_line7 "$ref" $(($(sed -n 7p "$ref") - base_pp + $1)); }

# The counter only counts: check that once, on a shifted unit run whole.
mkdir -p "$work/shifted"
shift_pp=$((multiple - 1 - $(rand "$steps")))
round_unit "$work/shifted" "$shift_pp"
run_whole "$work/shifted" > /dev/null
if ! cmp -s <(expected "$shift_pp") "$work/shifted/result.txt"; then
  echo "FAIL: the uninterrupted run of the unit with primepoint $shift_pp differs beyond line 7:" >&2
  diff <(expected "$shift_pp") "$work/shifted/result.txt" >&2 || true
  exit 1
fi

limit=$((wall * 6 / 5))
kills=0; rounds=0; failed=0
k_fresh=0; k_ckpt=0; k_done=0; resumes=0; ckpt_rounds=0
while [ $kills -lt "$kills_wanted" ] || [ $resumes -lt "$resumes_wanted" ]; do
  if [ $rounds -ge $((kills_wanted * 10 + 10)) ]; then
    echo "FAIL: $rounds rounds, $kills kills and still only $resumes restarts from a checkpoint" >&2
    failed=$((failed + 1)); break
  fi
  rounds=$((rounds + 1))
  dir=$work/round-$rounds
  mkdir -p "$dir"
  pp=$((multiple - 1 - $(rand "$steps")))
  round_unit "$dir" "$pp"
  round_kills=0
  window=$limit
  while :; do
    [ -f "$dir/ckpt.txt" ] && resumes=$((resumes + 1))
    touch "$work/run-start"
    (cd "$dir" && exec "$bin" > /dev/null) &
    pid=$!
    at=$(rand "$window"); t0=$(now_ms)
    while kill -0 "$pid" 2>/dev/null && [ $(($(now_ms) - t0)) -lt "$at" ]; do sleep 0.01; done
    kill -KILL "$pid" 2>/dev/null || true
    set +e; { wait "$pid"; } 2>/dev/null; status=$?; set -e
    pid=
    if [ $status = 137 ]; then
      kills=$((kills + 1)); round_kills=$((round_kills + 1))
      # A busy machine can make every run slower than the reference one;
      # widen the window so that each round still comes to an end.
      window=$((window * 3 / 2))
      if [ "$dir/result.txt" -nt "$work/run-start" ]; then
        k_done=$((k_done + 1))
      elif [ -f "$dir/ckpt.txt" ]; then
        k_ckpt=$((k_ckpt + 1))
      else
        k_fresh=$((k_fresh + 1))
      fi
      continue
    fi
    break
  done
  [ -f "$dir/ckpt.txt" ] && ckpt_rounds=$((ckpt_rounds + 1))
  verdict=ok
  if [ "$status" != 0 ]; then
    verdict="FAIL (status $status)"
  elif ! cmp -s <(expected "$pp" | state_part /dev/stdin) <(state_part "$dir/result.txt"); then
    verdict="FAIL (state lines differ)"
  elif ! cmp -s <(tail_part "$ref") <(tail_part "$dir/result.txt"); then
    verdict="FAIL (findings differ)"
  elif [ -n "$grid" ] && ! said=$("$grid" spot-check --all "$dir/inp.txt" "$dir/result.txt" "$dir/trail.txt" 2>&1); then
    verdict="FAIL (the trail does not chain: $said)"
  fi
  if [ "$verdict" != ok ]; then
    failed=$((failed + 1))
    echo "round $rounds (primepoint $pp, $round_kills kills): $verdict" >&2
    diff <(expected "$pp") "$dir/result.txt" >&2 || true
  elif [ -z "$keep" ]; then
    rm -rf "$dir"
  fi
done

echo "kills survived: $kills in $rounds rounds (seed $seed)"
echo "  killed before any checkpoint: $k_fresh, with a checkpoint in place: $k_ckpt, after the result was written: $k_done"
echo "  restarts that resumed from a checkpoint: $resumes; rounds that checkpointed: $ckpt_rounds"
echo "  results identical to the uninterrupted run: $((rounds - failed)) of $rounds"
if [ -n "$grid" ]; then
  echo "  trails re-walked in every stretch from the unit to the result: $((rounds - failed)) of $rounds"
else
  echo "  trails not checked (no abundia-grid)"
fi
[ $failed = 0 ]
