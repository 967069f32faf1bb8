#!/usr/bin/env bash
# The progress a volunteer sees under the real grid client: while a work unit
# of several seconds runs, the fraction done that the
# client shows (boinccmd --get_tasks over the GUI RPC on 127.0.0.1) must move
# through at least three distinct values before the task ends, and never go
# back.
set -euo pipefail
: "${ABUNDIA_BIN:?}" "${ABUNDIA_SOURCE_DIR:?}"
command -v boinc > /dev/null || { echo "FAIL: boinc-client is not installed (scripts/setup.sh installs it)"; exit 1; }
command -v boinccmd > /dev/null || { echo "FAIL: boinccmd is not installed (scripts/setup.sh installs it)"; exit 1; }

dir=$(mktemp -d /tmp/abundia-client-progress-XXXXXX)
trap 'rm -rf "$dir"' EXIT

# A fresh 10^28 unit whose divisor work starts 6.5*10^9 below the work cap:
# about eight seconds of CPU on a quiet machine, and the fraction, which
# follows the divisor work towards the cap, grows all the way. A unit of a
# few seconds can end before the client has been asked three times.
printf '10000000000000000000000000000\n0\n100000000000000\n1\n0\n33500000000\n0\n0\n3\n' > "$dir/wu.txt"
if ! bash "$ABUNDIA_SOURCE_DIR/scripts/run-under-client.sh" "$dir/wu.txt" --bin "$ABUNDIA_BIN" \
    --progress-log "$dir/progress.log" > "$dir/run.log" 2>&1; then
  cat "$dir/run.log"; echo "FAIL: the task did not end well"; exit 1
fi

echo "fraction done as the client showed it: $(uniq "$dir/progress.log" | tr '\n' ' ')"
# The client shows 0 until the first report above 0 (it ignores zeros), and
# may show the final 1 once the task has ended: neither counts.
distinct=$(grep -v -e '^0\.0*$' -e '^1\.0*$' "$dir/progress.log" | sort -u | wc -l)
if [ "$distinct" -lt 3 ]; then
  echo "FAIL: the fraction done took $distinct distinct values above 0 while the task ran"; exit 1
fi
if ! sort -c -g "$dir/progress.log"; then
  echo "FAIL: the fraction done went back"; exit 1
fi
echo "ok: $distinct distinct values"
