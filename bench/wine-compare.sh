#!/usr/bin/env bash
# For information: the Windows build under Wine beside the Linux build, run
# interleaved on the same work units (Wine is not Windows, so this measures
# the cross build and Wine together). Checks that both write the same
# result.txt and prints the CPU seconds (user + system of the worker's
# process; Wine's server is not counted) and wall seconds of each, and the
# ratio of CPU seconds.
#
#   bench/wine-compare.sh [--repeat N]
#
# Uses build/abundia and build-windows/abundia.exe (scripts/build.sh,
# scripts/build-windows.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
repeat=1
[ "${1:-}" = --repeat ] && repeat=$2
linux_bin=$root/build/abundia
windows_exe=$root/build-windows/abundia.exe
source "$root/scripts/wine.sh"

work=$(mktemp -d /tmp/abundia-wine-bench-XXXXXX)
trap 'wine_stop; rm -rf "$work"' EXIT
wine_start

# name|inp.txt (printf format)
units=(
  "10^11 fresh walk|100000000000\n0\n100000000000000\n1\n0\n0\n0\n0\n1000000\n"
  "10^21 fresh, 3 sectors|1000000000000000000000\n0\n100000000000000\n1\n0\n0\n0\n0\n3\n"
  "10^21 from 3*5*7*11*389*30011, 5 sectors|1000000000000000000000\n0\n100000000000000\n7\n10596394\n947314943\n27116758\n128959461\n5\n1 1 3\n2 1 5\n3 1 7\n4 1 11\n76 1 389\n3245 1 30011\n"
  "deep unit, 1 sector|2779578568882500000\n0\n100000000000000\n8\n0\n0\n0\n0\n1\n1 1 3\n2 1 5\n3 1 7\n4 1 11\n76 1 389\n3242 1 29959\n11381331 1 205782847\n"
)

# timed KIND DIR: runs one build in DIR; prints "cpu wall".
timed() {
  local t=$work/time
  case "$1" in
    linux) (cd "$2" && /usr/bin/time -f "%U %S %e" -o "$t" "$linux_bin" >/dev/null 2>&1) ;;
    windows) (cd "$2" && /usr/bin/time -f "%U %S %e" -o "$t" "${wine_env[@]}" "$wine_bin" "$windows_exe" \
                </dev/null >/dev/null 2>&1) ;;
  esac
  awk '{ printf "%.2f %.2f\n", $1 + $2, $3 }' "$t"
}

printf '| unit | Linux CPU s | Wine CPU s | ratio | wall s (Linux / Wine) | results |\n|---|---|---|---|---|---|\n'
for u in "${units[@]}"; do
  IFS='|' read -r name input <<<"$u"
  for r in $(seq "$repeat"); do
    for kind in linux windows; do
      rm -rf "$work/$kind" && mkdir -p "$work/$kind"
      printf "$input" >"$work/$kind/inp.txt"
      read -r cpu wall < <(timed "$kind" "$work/$kind")
      eval "${kind}_cpu=$cpu ${kind}_wall=$wall"
    done
    same=identical
    cmp -s "$work/linux/result.txt" "$work/windows/result.txt" || same=DIFFERENT
    printf '| %s | %s | %s | %sx | %s / %s | %s |\n' "$name" "$linux_cpu" "$windows_cpu" \
      "$(awk -v a="$windows_cpu" -v b="$linux_cpu" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')" \
      "$linux_wall" "$windows_wall" "$same"
  done
done
