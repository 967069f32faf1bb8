#!/usr/bin/env bash
# The layering of docs/architecture.md's layer table holds for the sources, and the
# check refuses an upward include when one is planted in a copy of the tree.
set -u
src=${ABUNDIA_SOURCE_DIR:?}
check=$src/scripts/check-layers.sh
if ! bash "$check" "$src"; then
  echo "FAIL: the sources break their layering" >&2
  exit 1
fi
tmp=$(mktemp -d /tmp/abundia-layers-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/docs" && cp "$src/docs/architecture.md" "$tmp/docs/"
for d in base platform primes state weird search app tools; do cp -r "$src/$d" "$tmp/"; done
bash "$check" "$tmp" >/dev/null 2>&1 || { echo "FAIL: the copy of the tree is refused as it stands" >&2; exit 1; }
echo '#include "search/walk.h"' >> "$tmp/primes/prime_scan.h"
if out=$(bash "$check" "$tmp" 2>&1); then
  echo "FAIL: an include of search/ from primes/ passed the check" >&2
  exit 1
fi
case $out in
  *"upward include: primes/prime_scan.h"*) ;;
  *) echo "FAIL: the refusal does not name the file: $out" >&2; exit 1 ;;
esac
echo "PASS"
