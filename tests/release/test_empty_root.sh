#!/usr/bin/env bash
# Each release binary copied alone into an empty directory used as the root
# (chroot: no C library, no loader, no /proc, no /etc; for aarch64 and
# 32-bit ARM the static user-mode emulator is the only other file) runs the sample work unit
# to the result of the development build, byte for byte, and names its
# version, platform and static linking in stderr.txt, before any other line
# of its own. Needs root.
set -euo pipefail
. "$(dirname "$0")/packaged.sh"
: "${ABUNDIA_BIN:?}"
[ "$(id -u)" = 0 ] || { echo "FAIL: chroot needs root"; exit 1; }

dir=$(mktemp -d /tmp/abundia-empty-root-XXXXXX)
trap 'rm -rf "$dir"' EXIT
wu=$ABUNDIA_SOURCE_DIR/examples/sample-1e11.txt

mkdir "$dir/development"
cp "$wu" "$dir/development/inp.txt"
(cd "$dir/development" && "$ABUNDIA_BIN" > /dev/null)
[ -s "$dir/development/result.txt" ] || { echo "FAIL: the development build wrote no result"; exit 1; }

failures=0
fail() { echo "FAIL ($1): $2"; failures=$((failures + 1)); }
for platform in "${release_platforms[@]}"; do
  folder=$ABUNDIA_RELEASE_FOLDERS/$platform
  bin=$(packaged_binary "$folder") || { fail "$platform" "no release binary"; continue; }
  version=$(basename "$(dirname "$folder")")
  root=$dir/$platform
  mkdir "$root"
  cp "$wu" "$root/inp.txt"
  status=0
  run_in_empty_root "$platform" "$bin" "$root" || status=$?
  [ $status = 0 ] || fail "$platform" "exit status $status"
  if ! cmp "$dir/development/result.txt" "$root/result.txt"; then
    fail "$platform" "result differs from the development build's"
    diff "$dir/development/result.txt" "$root/result.txt" || true
  fi
  # The first line that is not the client library's own note.
  first=$(grep -v 'running in standalone mode' "$root/stderr.txt" | head -1 || true)
  [[ "$first" =~ ^[0-9:]+\ \([0-9]+\):\ abundia\ $version\ for\ $platform,\ static\ build$ ]] ||
    fail "$platform" "first line of stderr.txt: '$first'"
  echo "$platform in an empty root: result as the development build's; $first"
done
[ $failures = 0 ]
