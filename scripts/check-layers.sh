#!/usr/bin/env bash
# Fails when a source file includes a header of a layer above its own. The
# layers and their order come from the layer table in docs/architecture.md
# (the rows "| `dir/` | N ... |"), so the table is the one place they are
# written.
#   scripts/check-layers.sh [SOURCE_ROOT]
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
table=docs/architecture.md
declare -A rank=()
while IFS='|' read -r _ dir layer _; do
  dir=$(echo "$dir" | tr -d ' `/')
  layer=$(echo "$layer" | grep -o '^ *[0-9]*' | tr -d ' ')
  [ -n "$dir" ] && [ -n "$layer" ] && rank[$dir]=$layer
done < <(grep -E '^\| `[a-z]+/` \| [0-9]+' "$root/$table")
[ "${#rank[@]}" -ge 2 ] || { echo "check-layers: no layer table found in $table" >&2; exit 2; }

bad=0
for dir in "${!rank[@]}"; do
  [ -d "$root/$dir" ] || { echo "check-layers: $table names $dir/, which does not exist" >&2; bad=1; continue; }
  while IFS= read -r line; do
    file=${line%%:*}
    target=$(echo "$line" | sed -E 's/.*#include "([a-z_]+)\/.*/\1/')
    [ -n "${rank[$target]:-}" ] || continue
    if [ "${rank[$target]}" -gt "${rank[$dir]}" ]; then
      echo "upward include: ${file#$root/} (layer ${rank[$dir]}, $dir/) includes $target/ (layer ${rank[$target]})" >&2
      bad=1
    fi
  done < <(grep -HE '^#include "[a-z_]+/' "$root/$dir"/*.h "$root/$dir"/*.cpp 2>/dev/null || true)
done
# Every directory holding product sources must have its place in the table.
for d in "$root"/*/; do
  name=$(basename "$d")
  ls "$d"*.cpp "$d"*.h >/dev/null 2>&1 || continue
  case $name in tests|bench|fuzz|build*) continue ;; esac
  [ -n "${rank[$name]:-}" ] || { echo "check-layers: $name/ has sources but no layer in $table" >&2; bad=1; }
done
[ "$bad" = 0 ] && echo "layers: ${#rank[@]} layers, every include points down or sideways"
exit "$bad"
