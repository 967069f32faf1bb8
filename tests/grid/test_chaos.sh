#!/usr/bin/env bash
# The grid under server-side faults and hostile hosts (label "chaos"):
#   - a short run of scripts/local-grid.sh chaos (a grid of its own, every
#     fault once at moments drawn from a seed it prints; CHAOS_SEED repeats
#     a run, CHAOS_UNITS sets its size) ends with status 0 and its summary
#     line, and leaves no process of its grid running;
#   - a chaos run killed with SIGKILL while its grid is up, as ctest kills a
#     test past its timeout, leaves none either once the guard that its
#     grid left behind has taken the grid down.
set -u
: "${ABUNDIA_SOURCE_DIR:?}" "${ABUNDIA_BIN:?}" "${ABUNDIA_BAD_RESULT_BIN:?}" "${ABUNDIA_KILL_POINTS_BIN:?}"
export ABUNDIA_BIN ABUNDIA_BAD_RESULT_BIN ABUNDIA_KILL_POINTS_BIN
grid_sh=$ABUNDIA_SOURCE_DIR/scripts/local-grid.sh
killed=$(mktemp -d /tmp/abundia-chaos-killed-XXXXXX)
run=$(mktemp -d /tmp/abundia-chaos-run-XXXXXX)
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
chaos_pid=
cleanup() {
  local status=$?
  if [ -n "$chaos_pid" ]; then kill "$chaos_pid" 2>/dev/null; wait "$chaos_pid" 2>/dev/null; fi
  GRID_DIR=$killed bash "$grid_sh" down > /dev/null 2>&1
  GRID_DIR=$run bash "$grid_sh" down > /dev/null 2>&1
  if [ $status = 0 ]; then rm -rf "$killed" "$run" "$killed.log" "$run.log"; else echo "kept for a look: $killed $run"; fi
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP
# Killed past ctest's timeout (SIGKILL, no trap runs), the chaos run ends
# with this test and takes its grid down.
export GRID_GUARD_PID=$$

# What is left of the grid in DIR: its processes, its ledger's mount.
leftovers() {
  GRID_DIR=$1 bash "$grid_sh" processes
  ! mountpoint -q "$1/ledger-fs" || echo "the mount $1/ledger-fs"
}

# A run killed while its grid is up.
GRID_DIR=$killed bash "$grid_sh" chaos --seed 1 --units 5 > "$killed.log" 2>&1 &
pid=$!
for ((t = 0; t < 300; t++)); do
  grep -q '] up: http' "$killed.log" && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 2
done
if grep -q '] up: http' "$killed.log"; then
  sleep 20
  kill -9 "$pid"
  wait "$pid" 2>/dev/null
  for ((t = 0; t < 90; t++)); do
    [ -z "$(leftovers "$killed")" ] && [ ! -f "$killed/state" ] && break
    sleep 2
  done
  left=$(leftovers "$killed")
  [ -z "$left" ] || fail "after the chaos run was killed, its grid left: $(tr '\n' ' ' <<< "$left")"
else
  fail "the chaos run to be killed did not come up: $(tail -n 5 "$killed.log")"
fi

# A whole short run.
seed=${CHAOS_SEED:-$((RANDOM * 32768 + RANDOM))}
GRID_DIR=$run bash "$grid_sh" chaos --seed "$seed" --units "${CHAOS_UNITS:-16}" > "$run.log" 2>&1 &
chaos_pid=$!
wait "$chaos_pid"
status=$?
chaos_pid=
cat "$run.log"
[ "$status" = 0 ] || fail "the chaos run with seed $seed ended with status $status"
grep -qE '^faults [0-9]+, units planned [0-9]+, done [0-9]+, gaps 0, findings lost 0, totals equal standalone: yes$' "$run.log" ||
  fail "the chaos run's summary line is missing or not a pass"
left=$(leftovers "$run")
[ -z "$left" ] || fail "after the chaos run its grid left: $(tr '\n' ' ' <<< "$left")"

[ $failures = 0 ]
