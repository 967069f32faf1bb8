#!/usr/bin/env bash
# Every shell script the repository tracks passes shellcheck with no finding
# at all: those named .sh or .bash, those whose first line starts a shell
# (the server's bin/ scripts, .ci/run) and the sourced parts without one
# whose first line names their shell to shellcheck. What a script sources is
# followed (-x, with the paths .shellcheckrc gives). The selection and the
# check are shown to catch a fault planted in copies: an unquoted variable
# in a script without an extension and in sourced parts.
set -u
src=${ABUNDIA_SOURCE_DIR:?}
command -v shellcheck >/dev/null ||
  { echo "FAIL: shellcheck is not installed (scripts/setup.sh installs it)" >&2; exit 1; }
tmp=$(mktemp -d /tmp/abundia-shellcheck-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The shell scripts git tracks in the checkout DIR, one a line.
shell_scripts() {
  local f
  git -C "$1" ls-files -z | while IFS= read -r -d '' f; do
    [ -f "$1/$f" ] || continue
    case "$f" in
      *.sh | *.bash) echo "$f" ;;
      *) head -n 1 "$1/$f" 2>/dev/null |
           grep -qE '^(#! *(/usr)?/bin/(env +)?(ba|da)?sh( |$)|# shellcheck shell=)' && echo "$f" ;;
    esac
  done
}

# The findings of shellcheck over the shell scripts of the checkout DIR, on
# stdout; fails if it finds none of them.
check_tree() {
  local list
  list=$(shell_scripts "$1")
  [ -n "$list" ] || { echo "no shell script found in $1"; return 1; }
  (cd "$1" && xargs -d '\n' shellcheck -x -f gcc <<< "$list")
}

scripts=
if ! git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  fail "$src is not a git checkout; the tracked scripts cannot be listed"
else
  scripts=$(shell_scripts "$src")
  # The kinds of script the selection must reach.
  for f in .ci/run server/bin/abundia_work_generator server/bin/abundia_env scripts/local-grid.sh \
           scripts/local-grid/lib.sh tests/grid/chaos.sh tests/windows/support.sh; do
    [ ! -e "$src/$f" ] || grep -qxF "$f" <<< "$scripts" || fail "the selection misses $f"
  done
  if ! findings=$(check_tree "$src") || [ -n "$findings" ]; then
    fail "shellcheck finds faults in the tracked scripts:"
    echo "$findings" >&2
  fi
fi

# Planted faults, in a checkout of copies of the scripts: each file is
# selected and clean as it stands, and the fault planted in it is found, at
# its file.
#   file                         line planted at its end
# shellcheck disable=SC2016  # the planted lines, kept literal
cases='
server/bin/abundia_check        cd $PWD
server/bin/abundia_env          cd $PWD
scripts/local-grid/lib.sh       ls $grid
'
while read -r file planted; do
  [ -n "$file" ] || continue
  copy=$tmp/copy
  rm -rf "$copy"
  mkdir -p "$copy"
  git -C "$copy" init -q
  (cd "$src" && xargs -d '\n' cp --parents -t "$copy" .shellcheckrc <<< "$scripts")
  git -C "$copy" add -A
  shell_scripts "$copy" | grep -qxF "$file" || { fail "the selection misses the copy of $file"; continue; }
  out=$(cd "$copy" && shellcheck -x -f gcc "$file")
  [ -z "$out" ] || { fail "the copy of $file is not clean before the fault is planted: $out"; continue; }
  echo "$planted" >> "$copy/$file"
  out=$(cd "$copy" && shellcheck -x -f gcc "$file")
  grep -q "^$file:.*SC2086" <<< "$out" ||
    fail "shellcheck lets '$planted' at the end of $file through: ${out:-no finding}"
done <<< "$cases"

[ "$failures" = 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "shellcheck: every tracked shell script clean"
