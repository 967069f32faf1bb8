#!/usr/bin/env bash
# The README's first command, run as written from the top of the tree: it
# builds the worker and abundia-grid alone (build-sample/) and runs the
# sample campaign up to 10^12, which must end with status 0, say that the
# range is covered, and leave a ledger whose totals equal the development
# build's uninterrupted run of the whole walk. Then its single-unit form
# (--unit), whose result must be the development build's result of the
# sample unit, byte for byte. (The second command, scripts/test.sh, is what
# CI runs; tests/scripts/test_docs.sh holds the two to the README.)
set -u
: "${ABUNDIA_BIN:?}" "${ABUNDIA_SOURCE_DIR:?}"
tmp=$(mktemp -d /tmp/abundia-readme-XXXXXX)
campaign=
trap 'rm -rf "$tmp" ${campaign:+"$campaign"}' EXIT
cd "$ABUNDIA_SOURCE_DIR" || exit 1
if ! bash scripts/run-sample.sh > "$tmp/out.txt" 2>&1; then
  echo "FAIL: bash scripts/run-sample.sh failed:"; tail -n 30 "$tmp/out.txt"; exit 1
fi
grep -q '^covered: *the whole range, no gap$' "$tmp/out.txt" ||
  { echo "FAIL: the sample campaign does not say that it covered its range:"; tail -n 30 "$tmp/out.txt"; exit 1; }
ledger=$(sed -n 's/^== campaign up to .*, ledger \(.*\)$/\1/p' "$tmp/out.txt")
[ -f "$ledger" ] || { echo "FAIL: no ledger named in the output:"; head -n 5 "$tmp/out.txt"; exit 1; }
campaign=$(dirname "$ledger")
build-sample/abundia-grid ledger --db "$ledger" status > "$tmp/status.csv" || { echo "FAIL: ledger status"; exit 1; }
column() { awk -F, -v name="$1" 'NR == 1 { for (i = 1; i <= NF; i++) if ($i == name) c = i } NR == 2 { print $c }' "$tmp/status.csv"; }
mkdir "$tmp/whole" && printf '1000000000000\n0\n100000000000000\n1\n0\n0\n0\n0\n1000000000\n' > "$tmp/whole/inp.txt"
(cd "$tmp/whole" && "$ABUNDIA_BIN" > /dev/null 2>&1)
for pair in tested:5 divisor_work:6 checksum:8; do
  name=${pair%:*} line=${pair#*:}
  want=$(sed -n "${line}p" "$tmp/whole/result.txt")
  [ "$(column "$name")" = "$want" ] ||
    { echo "FAIL: the campaign's $name is $(column "$name"), the uninterrupted run's $want"; exit 1; }
done
{ [ "$(column gaps)" = 0 ] && [ "$(column in_flight)" = 0 ]; } || { echo "FAIL: gaps or open units:"; cat "$tmp/status.csv"; exit 1; }

if ! bash scripts/run-sample.sh --unit > "$tmp/unit.txt" 2>&1; then
  echo "FAIL: bash scripts/run-sample.sh --unit failed:"; tail -n 30 "$tmp/unit.txt"; exit 1
fi
grep -qx '== exit status: 0' "$tmp/unit.txt" || { echo "FAIL: the sample unit did not end with status 0:"; cat "$tmp/unit.txt"; exit 1; }
# What the command shows as result.txt (up to the messages, if any).
sed -n '/^== result.txt:$/,/^== /p' "$tmp/unit.txt" | sed -e '1d' -e '/^== /d' > "$tmp/shown.txt"
mkdir "$tmp/run" && cp examples/sample-1e11.txt "$tmp/run/inp.txt"
(cd "$tmp/run" && "$ABUNDIA_BIN" > /dev/null 2>&1)
if ! cmp -s "$tmp/shown.txt" "$tmp/run/result.txt"; then
  echo "FAIL: the sample's result differs from the development build's:"
  diff "$tmp/run/result.txt" "$tmp/shown.txt"
  exit 1
fi
echo PASS
