#!/usr/bin/env bash
# The layering holds for the sources, and the build refuses a wrong-way
# include planted in a copy of the tree: each layer's library is checked
# against the layers it links before it is built. Every layer the build
# defines has its row in the layer table of docs/architecture.md.
set -u
src=${ABUNDIA_SOURCE_DIR:?}

# The layers as the build defines them, bottom to top.
layers=$(grep -oE '^ *abundia_layer\([a-z_/]+' "$src/CMakeLists.txt" | sed -E 's/.*\(//')
[ "$(echo "$layers" | wc -w)" -ge 2 ] || { echo "FAIL: no layers found in CMakeLists.txt" >&2; exit 1; }
for layer in $layers; do
  grep -qF "| \`$layer/\` |" "$src/docs/architecture.md" ||
    { echo "FAIL: layer $layer/ has no row in the table of docs/architecture.md" >&2; exit 1; }
done

tmp=$(mktemp -d /tmp/abundia-layers-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
cp "$src/CMakeLists.txt" "$tmp/"
for d in cmake base platform primes state weird search app tools; do cp -r "$src/$d" "$tmp/"; done

# The copy's build, configured without tests and benchmarks; at first every
# layer's includes pass.
if ! cmake -S "$tmp" -B "$tmp/build" -DABUNDIA_TESTS=OFF -DABUNDIA_BENCH=OFF >"$tmp/configure.log" 2>&1; then
  cat "$tmp/configure.log" >&2
  echo "FAIL: the copy of the tree does not configure" >&2
  exit 1
fi
for layer in $layers; do
  if ! cmake --build "$tmp/build" --target "abundia_${layer//\//_}_includes" >"$tmp/check.log" 2>&1; then
    cat "$tmp/check.log" >&2
    echo "FAIL: the build refuses the includes of layer $layer as they stand" >&2
    exit 1
  fi
done

# A wrong-way include planted in one file at a time: the layer's check
# refuses it, naming the file and the include's folder. Only the checks run
# (a library would first build every layer below it), except for primes/,
# whose library is built to show that the refusal stops it.
#   file                       include                     refused as
cases='
primes/prime_scan.h          search/walk.h               primes/prime_scan.h includes search/
tools/plan/plan.h            app/worker.h                tools/plan/plan.h includes app/
tools/ledger/ledger.h        tools/run/run.h             tools/ledger/ledger.h includes tools/run/
tools/plan/plan.h            tools/ledger/ledger.h       tools/plan/plan.h includes tools/ledger/
tools/validate/check.h       tools/verify/verifier.h     tools/validate/check.h includes tools/verify/
tools/common/result_file.h   tools/validate/compare.h    tools/common/result_file.h includes tools/validate/
tools/report/report.h        tools/campaign/gap_units.h  tools/report/report.h includes tools/campaign/
search/walk.h                tools/plan/plan.h           search/walk.h includes tools/plan/
search/walk.h                weird/semiperfect.h         search/walk.h includes weird/
'
while read -r file include refusal; do
  [ -n "$file" ] || continue
  layer=${file%/*}
  cp "$tmp/$file" "$tmp/saved"
  echo "#include \"$include\"" >> "$tmp/$file"
  target=abundia_${layer//\//_}_includes
  [ "$layer" = primes ] && target=abundia_primes
  if out=$(cmake --build "$tmp/build" --target "$target" 2>&1); then
    echo "FAIL: the build of $layer/ went through with an include of $include" >&2
    exit 1
  fi
  case $out in
    *"$refusal"*) ;;
    *) echo "FAIL: the build's refusal does not say \"$refusal\": $out" >&2; exit 1 ;;
  esac
  mv "$tmp/saved" "$tmp/$file"
done <<< "$cases"
[ ! -e "$tmp/build/libabundia_primes.a" ] || { echo "FAIL: the primes library was built" >&2; exit 1; }

# With every plant taken out, the checks pass again.
for layer in $layers; do
  cmake --build "$tmp/build" --target "abundia_${layer//\//_}_includes" >"$tmp/check.log" 2>&1 ||
    { cat "$tmp/check.log" >&2; echo "FAIL: layer $layer is refused once its plant is gone" >&2; exit 1; }
done
echo "PASS"
