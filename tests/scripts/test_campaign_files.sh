#!/usr/bin/env bash
# The campaign files the project offers (server/campaign-*) are ready for the
# work generator as they stand:
#   - every line is a comment or NAME START_FILE SIZE UNITS, the start file
#     named relative to the campaign file, as the local grid takes it;
#   - the planner takes each line's size as the work generator passes it
#     (30s: --cpu 30, else --sectors) and plans a unit from its start file,
#     so the start is a walk the worker takes;
#   - the page of campaign costs (docs/campaigns.md) offers every one.
set -u
src=${ABUNDIA_SOURCE_DIR:?}
grid=${ABUNDIA_GRID:?}
tmp=$(mktemp -d /tmp/abundia-campaign-files-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

files=("$src"/server/campaign-*)
[ -e "${files[0]}" ] || fail "no campaign files in server/"
for file in "${files[@]}"; do
  base=$(basename "$file")
  grep -qE "server/$base([^A-Za-z0-9-]|$)" "$src/docs/campaigns.md" || fail "docs/campaigns.md does not offer server/$base"
  n=0 lines=0
  while read -r name start size units extra; do
    n=$((n + 1))
    { [ -n "$name" ] && [ "${name:0:1}" != "#" ]; } || continue
    lines=$((lines + 1))
    if [ -z "$units" ] || [ -n "$extra" ]; then
      fail "$base line $n: not NAME START_FILE SIZE UNITS"
      continue
    fi
    [[ $units =~ ^[0-9]+$ ]] || fail "$base line $n: UNITS '$units' is not a whole number"
    [ -f "$src/server/$start" ] || { fail "$base line $n: no start file server/$start"; continue; }
    case $size in
      *s) option=(--cpu "${size%s}") ;;
      *) option=(--sectors "$size") ;;
    esac
    # The size, as the work generator passes it, on a small walk (a unit of
    # an hour deep in 10^28 takes minutes to plan); the start file, a sector
    # of it.
    if ! "$grid" plan --out "$tmp/size-$n" "${option[@]}" --units 1 "$src/server/starts/e13.txt" \
      > "$tmp/plan.out" 2>&1; then
      fail "$base line $n: the planner refuses the size '$size': $(tail -n 1 "$tmp/plan.out")"
    fi
    rm -rf "$tmp/size-$n"
    out=$tmp/$base-$n
    if ! "$grid" plan --out "$out" --sectors 1 --no-estimate --units 1 --prefix "$name" "$src/server/$start" \
      > "$tmp/plan.out" 2>&1; then
      fail "$base line $n: the planner refuses the start file: $(tail -n 1 "$tmp/plan.out")"
      continue
    fi
    head -n 1 "$out/${name}_000000" | cmp -s - <(head -n 1 "$src/server/$start") ||
      fail "$base line $n: its first unit does not walk the start file's range"
  done < "$file"
  [ "$lines" -ge 1 ] || fail "$base holds no campaign line"
done

[ "$failures" = 0 ] && echo "campaign files: all ${#files[@]} ready"
[ "$failures" = 0 ]
