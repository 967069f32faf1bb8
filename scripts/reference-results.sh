#!/usr/bin/env bash
# Regenerates the whole-unit reference results of
# tests/process/test_reference_results.cpp from a named commit: builds that
# commit's worker in a scratch directory, runs every unit of the test's table
# in a fresh working directory and prints the table's rows with the result
# files it wrote. With --check, compares them with the results in the test
# instead and exits 1 on any difference.
#
#   scripts/reference-results.sh [--check] [COMMIT]
#
# COMMIT defaults to e1653ef, the plain build: every divisor list generated
# and sorted and the search run on it step by step, before any speed work.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
check=0
if [ "${1:-}" = --check ]; then check=1; shift; fi
commit=${1:-e1653ef}
table=$root/tests/process/test_reference_results.cpp

work=$(mktemp -d /tmp/abundia-reference-XXXXXX)
trap 'rm -rf "$work"' EXIT
git -C "$root" rev-parse -q --verify "$commit^{commit}" >/dev/null || { echo "unknown commit $commit" >&2; exit 2; }
git -C "$root" archive "$commit" | tar -x -C "$work" --one-top-level=src
cmake -S "$work/src" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DABUNDIA_TESTS=OFF -DABUNDIA_BENCH=OFF >/dev/null
cmake --build "$work/build" -j2 --target abundia >/dev/null
bin=$work/build/abundia

# The table's rows: {"Name",  // what
#                    "input",
#                    "result"},
mapfile -t rows < <(awk '
  match($0, /^ *\{"[A-Za-z0-9_]+",/) { name = substr($0, RSTART, RLENGTH); sub(/^ *\{"/, "", name); sub(/",$/, "", name); state = 1; next }
  state == 1 { input = $0; sub(/^ *"/, "", input); sub(/",$/, "", input); state = 2; next }
  state == 2 { result = $0; sub(/^ *"/, "", result); sub(/"\},?$/, "", result); print name "|" input "|" result; state = 0 }
' "$table")
[ "${#rows[@]}" -gt 0 ] || { echo "no units found in $table" >&2; exit 2; }

status=0
for row in "${rows[@]}"; do
  IFS='|' read -r name input expected <<<"$row"
  dir=$work/run-$name
  mkdir -p "$dir"
  printf '%b' "$input" >"$dir/inp.txt"
  (cd "$dir" && "$bin" >/dev/null 2>&1) || { echo "$name: the worker of $commit failed" >&2; exit 1; }
  got=$(awk '{printf "%s\\n", $0}' "$dir/result.txt")
  if [ "$check" = 1 ]; then
    if [ "$got" = "$expected" ]; then echo "$name: same as $commit"; else
      echo "$name: differs from $commit: test has \"$expected\", $commit writes \"$got\"" >&2
      status=1
    fi
  else
    printf '    {"%s",\n     "%s",\n     "%s"},\n' "$name" "$input" "$got"
  fi
done
exit "$status"
