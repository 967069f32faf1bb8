#!/usr/bin/env bash
# Every C++ source git tracks is laid out as .clang-format says, so a change
# shows only what it changes. The check is shown to catch a fault planted in
# a copy: a source whose layout was spoilt is found, by its name.
set -u
src=${ABUNDIA_SOURCE_DIR:?}
command -v clang-format >/dev/null ||
  { echo "FAIL: clang-format is not installed (scripts/setup.sh installs it)" >&2; exit 1; }
tmp=$(mktemp -d /tmp/abundia-format-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The names of the C++ sources of the checkout DIR whose layout differs from
# its .clang-format, one a line.
misformatted() {
  local f
  git -C "$1" ls-files -z -- '*.cpp' '*.h' | while IFS= read -r -d '' f; do
    (cd "$1" && clang-format --dry-run --Werror "$f" >/dev/null 2>&1) || echo "$f"
  done
}

[ -f "$src/.clang-format" ] || fail "$src has no .clang-format"
if ! git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  fail "$src is not a git checkout; the tracked sources cannot be listed"
else
  [ -n "$(git -C "$src" ls-files -- '*.cpp')" ] || fail "no C++ source is tracked in $src"
  bad=$(misformatted "$src")
  [ -z "$bad" ] || fail "not laid out as .clang-format says (clang-format -i fixes them):"$'\n'"$bad"

  # The planted fault: a copy with one source's indentation spoilt.
  copy=$tmp/copy
  mkdir -p "$copy/search"
  git -C "$copy" init -q
  cp "$src/.clang-format" "$copy/"
  cp "$src/search/walk.cpp" "$copy/search/"
  git -C "$copy" add -A
  [ -z "$(misformatted "$copy")" ] || fail "the copy of search/walk.cpp is not clean before the fault is planted"
  sed -i 's/^  /    /' "$copy/search/walk.cpp"
  [ "$(misformatted "$copy")" = search/walk.cpp ] || fail "a spoilt layout in search/walk.cpp goes unnoticed"
fi

[ "$failures" = 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "format: every tracked C++ source laid out as .clang-format says"
