#!/usr/bin/env bash
# Short kill/restart campaign: a work unit of about a million prime steps,
# killed with SIGKILL at random moments some tens of times and started again
# in the same directory until each round finishes; every result must match
# the uninterrupted run, and every trail must chain from the unit to its
# result, each stretch re-walked. The long campaign is
# tests/scripts/kill-campaign.sh with its defaults.
set -euo pipefail
: "${ABUNDIA_CHECKPOINT_ALWAYS_BIN:?}" "${ABUNDIA_SOURCE_DIR:?}" "${ABUNDIA_GRID:?}"
dir=$(mktemp -d /tmp/abundia-kill-test-XXXXXX)
trap 'rm -rf "$dir"' EXIT
printf '10000000000\n0\n100000000000000\n1\n0\n0\n0\n0\n1000000\n' > "$dir/unit.txt"
out=$(bash "$ABUNDIA_SOURCE_DIR/tests/scripts/kill-campaign.sh" --kills 24 --resumes 3 --bin "$ABUNDIA_CHECKPOINT_ALWAYS_BIN" --grid "$ABUNDIA_GRID" "$dir/unit.txt" 2>&1) || {
  echo "$out"
  exit 1
}
echo "$out"
grep -q "trails re-walked in every stretch" <<< "$out" || { echo "the campaign checked no trail"; exit 1; }
