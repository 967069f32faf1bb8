#!/usr/bin/env bash
# The grid against hostile hosts (label "grid", about five minutes): a short
# run of scripts/local-grid.sh hostile (every attack once, in an order drawn
# from a seed it prints; HOSTILE_SEED repeats a run) ends with status 0 and
# its summary line a pass, each attack named in its log, and leaves no
# process of its grid running.
set -u
: "${ABUNDIA_SOURCE_DIR:?}" "${ABUNDIA_BIN:?}" "${ABUNDIA_WRONG_COUNTER_BIN:?}" "${ABUNDIA_KILL_POINTS_BIN:?}"
export ABUNDIA_BIN ABUNDIA_WRONG_COUNTER_BIN ABUNDIA_KILL_POINTS_BIN
grid_sh=$ABUNDIA_SOURCE_DIR/scripts/local-grid.sh
run=$(mktemp -d /tmp/abundia-hostile-run-XXXXXX)
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
hostile_pid=
cleanup() {
  local status=$?
  if [ -n "$hostile_pid" ]; then kill "$hostile_pid" 2>/dev/null; wait "$hostile_pid" 2>/dev/null; fi
  GRID_DIR=$run bash "$grid_sh" down > /dev/null 2>&1
  if [ $status = 0 ]; then rm -rf "$run" "$run.log"; else echo "kept for a look: $run $run.log"; fi
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP
# Killed past ctest's timeout, the run ends with this test and takes its
# grid down.
export GRID_GUARD_PID=$$

seed=${HOSTILE_SEED:-$((RANDOM * 32768 + RANDOM))}
GRID_DIR=$run bash "$grid_sh" hostile --seed "$seed" --units 8 > "$run.log" 2>&1 &
hostile_pid=$!
wait "$hostile_pid"
status=$?
hostile_pid=
cat "$run.log"
[ "$status" = 0 ] || fail "the hostile run with seed $seed ended with status $status"
grep -qE '^attacks 6, results accepted that should not be 0, units stalled 0, findings lost 0, finding verified [0-9]+ s after upload, peak memory of the server tools [0-9]+ MB$' "$run.log" ||
  fail "the hostile run's summary line is missing or not a pass"
for attack in flood duplicated absurd oversized no-upload; do
  grep -qE "] attack: $attack, on task " "$run.log" || fail "host 3 never made the $attack attack"
done
grep -q '] host 4 turns to forging' "$run.log" || fail "host 4 never forged"

left=$(GRID_DIR=$run bash "$grid_sh" processes)
[ -z "$left" ] || fail "after the hostile run its grid left: $(tr '\n' ' ' <<< "$left")"

[ $failures = 0 ]
