#!/usr/bin/env bash
# The README's first command, run as written from the top of the tree: it
# builds the worker alone (build-sample/) and runs the sample work unit,
# whose result must be the development build's result of the same unit,
# byte for byte, with exit status 0. (The second command, scripts/test.sh,
# is what CI runs; tests/scripts/test_docs.sh holds the two to the README.)
set -u
: "${ABUNDIA_BIN:?}" "${ABUNDIA_SOURCE_DIR:?}"
tmp=$(mktemp -d /tmp/abundia-readme-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
cd "$ABUNDIA_SOURCE_DIR" || exit 1
if ! bash scripts/run-sample.sh > "$tmp/out.txt" 2>&1; then
  echo "FAIL: bash scripts/run-sample.sh failed:"; tail -n 30 "$tmp/out.txt"; exit 1
fi
grep -qx '== exit status: 0' "$tmp/out.txt" || { echo "FAIL: the sample run did not end with status 0:"; cat "$tmp/out.txt"; exit 1; }
# What the command shows as result.txt (up to the messages, if any).
sed -n '/^== result.txt:$/,/^== /p' "$tmp/out.txt" | sed -e '1d' -e '/^== /d' > "$tmp/shown.txt"
mkdir "$tmp/run" && cp examples/sample-1e11.txt "$tmp/run/inp.txt"
(cd "$tmp/run" && "$ABUNDIA_BIN" > /dev/null 2>&1)
if ! cmp -s "$tmp/shown.txt" "$tmp/run/result.txt"; then
  echo "FAIL: the sample's result differs from the development build's:"
  diff "$tmp/run/result.txt" "$tmp/shown.txt"
  exit 1
fi
echo PASS
