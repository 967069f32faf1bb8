#!/usr/bin/env bash
# The application under the real grid client (boinc-client), with no project
# server: the sample work unit run plain, with the application killed after
# its first checkpoint, and with the client stopped and started again after
# it. Each result file must be byte for byte the result of a standalone run of
# the same work unit; after a kill or a client restart, the application's
# stderr.txt as the client kept it must show that it was started again and
# resumed from its checkpoint, and a plain run must show no such thing. The
# first line of stderr.txt names the build.
#
# With ABUNDIA_PACKAGE set to an app-version folder of the release, the
# client runs that folder instead of ABUNDIA_BIN, which still makes the
# standalone reference.
set -euo pipefail
: "${ABUNDIA_BIN:?}" "${ABUNDIA_SOURCE_DIR:?}"
if [ -n "${ABUNDIA_PACKAGE:-}" ]; then
  app=(--package "$ABUNDIA_PACKAGE")
  build_line="abundia $(basename "$(dirname "$ABUNDIA_PACKAGE")") for $(basename "$ABUNDIA_PACKAGE"), static build"
else
  app=(--bin "$ABUNDIA_BIN")
  build_line="abundia [0-9.]+ for [^ ]+, (static|dynamic) build"
fi
command -v boinc > /dev/null || { echo "FAIL: boinc-client is not installed (scripts/setup.sh installs it)"; exit 1; }

# A work unit of 10^13 (about 54,000,000 prime steps) with its prime-step
# counter 30,000,000 below a multiple of 400,000,000: the walk asks the client
# for a checkpoint once, a little past half way (several seconds in, well past
# the client's checkpoint period of 1 s), and never again.
wu=$ABUNDIA_SOURCE_DIR/examples/sample-1e13-checkpoint.txt
dir=$(mktemp -d /tmp/abundia-client-test-XXXXXX)
trap 'rm -rf "$dir"' EXIT

mkdir "$dir/standalone"
cp "$wu" "$dir/standalone/inp.txt"
(cd "$dir/standalone" && "$ABUNDIA_BIN" > /dev/null)
reference=$dir/standalone/result.txt
[ -s "$reference" ] || { echo "FAIL: the standalone run wrote no result"; exit 1; }

failures=0
fail() { echo "FAIL ($1): $2"; failures=$((failures + 1)); }

# case name | options of run-under-client.sh | restarted and resumed?
while IFS='|' read -r name options resumed; do
  out=$dir/$name.log
  echo "== $name: run-under-client.sh $options"
  # shellcheck disable=SC2086
  if ! bash "$ABUNDIA_SOURCE_DIR/scripts/run-under-client.sh" "$wu" "${app[@]}" $options \
      --out "$dir/$name.result" --keep "$dir/$name.client" > "$out" 2>&1; then
    fail "$name" "the task did not end well"; cat "$out"; continue
  fi
  if ! cmp "$reference" "$dir/$name.result"; then
    fail "$name" "result differs from the standalone run"; diff "$reference" "$dir/$name.result" || true
  fi
  stderr_txt=$(sed -n '/^== stderr.txt of the application/,/^== result.txt:/p' "$out")
  first=$(sed -n 2p <<< "$stderr_txt")
  [[ "$first" =~ ^[0-9:]+\ \([0-9]+\):\ $build_line$ ]] || fail "$name" "first line of stderr.txt: '$first'"
  if [ "$resumed" = yes ]; then
    grep -q 'resuming from ckpt\.txt' <<< "$stderr_txt" || fail "$name" "stderr.txt does not show a resume from ckpt.txt"
  else
    ! grep -q 'resuming from' <<< "$stderr_txt" || fail "$name" "a plain run shows a resume"
  fi
  grep -q 'called boinc_finish(0)' <<< "$stderr_txt" || fail "$name" "stderr.txt does not show the normal finish"
  sed -n '/^== result state/,/^== result.txt:/p' "$out"
  rm -rf "$dir/$name.client"
done <<'CASES'
plain||no
app-killed|--kill-app-after-ckpt|yes
client-restarted|--restart-client|yes
CASES

[ $failures = 0 ]
