#!/usr/bin/env bash
# The grid at scale, in small (label "grid"): a short run of
# scripts/local-grid.sh scale (six hosts, each a stock client in a network
# namespace of its own, on delayed, lossy and cut links drawn from a seed it
# prints; SCALE_SEED repeats a run) ends with status 0 and its summary line,
# has sampled the backlogs and drawn them, and leaves no process of its grid
# and no network namespace behind.
set -u
: "${ABUNDIA_SOURCE_DIR:?}" "${ABUNDIA_BIN:?}"
export ABUNDIA_BIN
grid_sh=$ABUNDIA_SOURCE_DIR/scripts/local-grid.sh
run=$(mktemp -d /tmp/abundia-scale-run-XXXXXX)
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
scale_pid=
cleanup() {
  local status=$?
  if [ -n "$scale_pid" ]; then kill "$scale_pid" 2>/dev/null; wait "$scale_pid" 2>/dev/null; fi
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

namespaces_before=$(ip netns list | awk '{ print $1 }' | sort)
seed=${SCALE_SEED:-$((RANDOM * 32768 + RANDOM))}
# A short deadline, so that the tasks of the host that leaves go to others
# within the run.
GRID_DIR=$run GRID_SCALE_DEADLINE=60 bash "$grid_sh" scale --hosts 6 --seed "$seed" --minutes 1 > "$run.log" 2>&1 &
scale_pid=$!
wait "$scale_pid"
status=$?
scale_pid=
cat "$run.log"
[ "$status" = 0 ] || fail "the scale run with seed $seed ended with status $status"
grep -qE '^hosts 6, results [1-9][0-9]*, results per second [0-9]+\.[0-9]+, peak backlogs unsent [0-9]+, validation [0-9]+, assimilation [0-9]+, verification [0-9]+, units done [1-9][0-9]*, gaps 0, findings lost 0, totals equal standalone: yes$' "$run.log" ||
  fail "the scale run's summary line is missing or not a pass"
# Every kind of fault happened to a host.
for event in 'joins$' 'leaves for good, holding [1-9]' 'is cut off for' 'is back$'; do
  grep -qE "] host [0-9]+ $event" "$run.log" || fail "no host $event"
done
[ "$(tail -n +2 "$run/scale/samples.tsv" 2>/dev/null | wc -l)" -ge 10 ] || fail "fewer than 10 samples of the backlogs"
[ "$(head -c 4 "$run/scale/backlogs.png" 2>/dev/null | od -An -c | tr -d ' ')" = '211PNG' ] || fail "no plot of the backlogs"
grep -q '^results per second: ' "$run/scale/figures.txt" 2>/dev/null || fail "no figures"

left=$(GRID_DIR=$run bash "$grid_sh" processes)
[ -z "$left" ] || fail "after the scale run its grid left: $(tr '\n' ' ' <<< "$left")"
prefix=$(sed -n 's/.*network namespaces \([a-z0-9]*\)-\*$/\1/p' "$run.log" | head -n 1)
[ -n "$prefix" ] || fail "the run did not name its network namespaces"
new=$(comm -13 <(echo "$namespaces_before") <(ip netns list | awk '{ print $1 }' | sort) | grep "^${prefix:-none}-")
[ -z "$new" ] || fail "after the scale run these network namespaces are left: $(tr '\n' ' ' <<< "$new")"

[ $failures = 0 ]
