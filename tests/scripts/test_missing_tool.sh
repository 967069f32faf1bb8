#!/usr/bin/env bash
# Without abundia-grid the server side stops and says why, instead of
# running on anything else: the project's scripts end with status 3 (the
# validator tries the result again later; the assimilator and the work
# generator stop) and name what is missing, and the local grid refuses to
# come up. With the tool in place the compare script hands it the first
# result.txt of each host's half of the arguments.
set -u
src=${ABUNDIA_SOURCE_DIR:?}
: "${ABUNDIA_BIN:?}"
tmp=$(mktemp -d /tmp/abundia-missing-tool-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

project=$tmp/project
mkdir -p "$project/bin" "$project/abundia"
cp "$src"/server/bin/abundia_* "$project/bin/"
# A stand-in for the tool that shows how it was called.
printf '#!/bin/sh\necho "called: $*"\n' > "$tmp/recorder"
chmod 755 "$tmp/recorder"

# Two results, uploaded (the compare script judges none it cannot read).
mkdir -p "$tmp/a" "$tmp/b"
echo result > "$tmp/a/result.txt"
echo result > "$tmp/b/result.txt"

# case: grid.conf content ("" for none) | exit status | what stderr must say
cases=(
  "|3|no $project/abundia/grid.conf"
  "ABUNDIA_GRID=$tmp/nowhere/abundia-grid|3|abundia-grid is missing: ABUNDIA_GRID in $project/abundia/grid.conf names '$tmp/nowhere/abundia-grid'"
  "LEDGER=$tmp/ledger|3|abundia-grid is missing"
  "ABUNDIA_GRID=$tmp/recorder|0|"
)
for c in "${cases[@]}"; do
  IFS='|' read -r conf want message <<< "$c"
  rm -f "$project/abundia/grid.conf"
  [ -z "$conf" ] || echo "$conf" > "$project/abundia/grid.conf"
  out=$(cd "$tmp" && "$project/bin/abundia_compare" a/result.txt a/err.txt b/result.txt b/err.txt 2> "$tmp/err")
  got=$?
  [ "$got" = "$want" ] || fail "grid.conf '$conf': abundia_compare ended with $got, $want expected"
  [ -z "$message" ] || grep -qF "$message" "$tmp/err" || fail "grid.conf '$conf': stderr lacks '$message': $(cat "$tmp/err")"
  [ "$want" != 0 ] || [ "$out" = "called: compare a/result.txt b/result.txt" ] ||
    fail "abundia_compare called the tool as '$out'"
done
# The work generator, a daemon, stops the same way rather than idling.
echo "ABUNDIA_GRID=$tmp/nowhere/abundia-grid" > "$project/abundia/grid.conf"
timeout 10 "$project/bin/abundia_work_generator" --cushion 1 2> /dev/null
[ $? = 3 ] || fail "the work generator does not stop with status 3 without the tool"

# The local grid refuses to come up without the tool, before it starts anything.
out=$(GRID_DIR=$tmp/grid ABUNDIA_BIN=$ABUNDIA_BIN ABUNDIA_GRID=$tmp/nowhere/abundia-grid \
  bash "$src/scripts/local-grid.sh" up 2>&1)
status=$?
[ $status != 0 ] || fail "local-grid.sh up came up without abundia-grid"
grep -qF "no abundia-grid at $tmp/nowhere/abundia-grid" <<< "$out" || fail "local-grid.sh up does not say what is missing: $out"
[ ! -e "$tmp/grid" ] || fail "local-grid.sh up made a grid before refusing"

[ $failures = 0 ] && echo PASS
