#!/usr/bin/env bash
# The layering holds for the sources, and both guards refuse an upward
# include planted in a copy of the tree: the check of the layer table in
# docs/architecture.md (scripts/check-layers.sh), and the build itself, whose
# layer libraries are checked against the layers they link before they are
# built.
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
cp "$src/CMakeLists.txt" "$tmp/"
for d in cmake base platform primes state weird search app tools; do cp -r "$src/$d" "$tmp/"; done
bash "$check" "$tmp" >/dev/null 2>&1 || { echo "FAIL: the copy of the tree is refused as it stands" >&2; exit 1; }

# The copy's build, configured without tests and benchmarks; at first every
# layer's includes pass.
layers="base platform primes state weird search app tools"
if ! cmake -S "$tmp" -B "$tmp/build" -DABUNDIA_TESTS=OFF -DABUNDIA_BENCH=OFF >"$tmp/configure.log" 2>&1; then
  cat "$tmp/configure.log" >&2
  echo "FAIL: the copy of the tree does not configure" >&2
  exit 1
fi
for layer in $layers; do
  if ! cmake --build "$tmp/build" --target "abundia_${layer}_includes" >"$tmp/check.log" 2>&1; then
    cat "$tmp/check.log" >&2
    echo "FAIL: the build refuses the includes of layer $layer as they stand" >&2
    exit 1
  fi
done

echo '#include "search/walk.h"' >> "$tmp/primes/prime_scan.h"
if out=$(bash "$check" "$tmp" 2>&1); then
  echo "FAIL: an include of search/ from primes/ passed the check" >&2
  exit 1
fi
case $out in
  *"upward include: primes/prime_scan.h"*) ;;
  *) echo "FAIL: the check's refusal does not name the file: $out" >&2; exit 1 ;;
esac
if out=$(cmake --build "$tmp/build" --target abundia_primes 2>&1); then
  echo "FAIL: the build of primes/ went through with an include of search/" >&2
  exit 1
fi
case $out in
  *"primes/prime_scan.h includes search/"*) ;;
  *) echo "FAIL: the build's refusal does not name the file and the include: $out" >&2; exit 1 ;;
esac
[ ! -e "$tmp/build/libabundia_primes.a" ] || { echo "FAIL: the primes library was built" >&2; exit 1; }

# The tools sit beside the worker's entry layer and may not reach into it
# (only the check runs here: the library would first build every layer).
sed -i '$d' "$tmp/primes/prime_scan.h"
echo '#include "app/worker.h"' >> "$tmp/tools/plan.h"
if out=$(cmake --build "$tmp/build" --target abundia_tools_includes 2>&1); then
  echo "FAIL: the build of tools/ went through with an include of app/" >&2
  exit 1
fi
case $out in
  *"tools/plan.h includes app/"*) ;;
  *) echo "FAIL: the build's refusal of tools/ does not name the include: $out" >&2; exit 1 ;;
esac
echo "PASS"
