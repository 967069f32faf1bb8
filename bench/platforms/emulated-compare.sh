#!/usr/bin/env bash
# For information: the 32-bit ARM release binary against the aarch64 one,
# both under QEMU's user-mode emulator on this x86_64 machine, interleaved
# on the same work units. Emulation is not an ARM processor: the ratio shows
# what the 32-bit build costs in instructions (64- and 128-bit arithmetic
# in 32-bit words), not how fast either runs on a board. Checks that both
# write the same result.txt and prints CPU seconds (user + system of the
# emulator's process), their ratio and wall seconds; with --repeat N each
# figure is the median of N pairs.
#
#   bench/platforms/emulated-compare.sh [--repeat N] [--only REGEX] [--release DIR]
#
# DIR: the output directory of scripts/release.sh (default build-release).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
repeat=1
only=
release=$root/build-release
while [ $# -gt 0 ]; do
  case "$1" in
    --repeat) repeat=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    --release) release=$(realpath "$2"); shift 2 ;;
    *) sed -n '2,13p' "$0" >&2; exit 2 ;;
  esac
done
arm=$release/build-arm-unknown-linux-gnueabihf/abundia
arm64=$release/build-aarch64-unknown-linux-gnu/abundia
work=$(mktemp -d /tmp/abundia-emulated-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

# name|inp.txt (printf format)
units=(
  "10^11 fresh walk|100000000000\n0\n100000000000000\n1\n0\n0\n0\n0\n1000000\n"
  "10^21 fresh, 3 sectors|1000000000000000000000\n0\n100000000000000\n1\n0\n0\n0\n0\n3\n"
  "10^21 from 3*5*7*11*389*30011, 5 sectors|1000000000000000000000\n0\n100000000000000\n7\n10596394\n947314943\n27116758\n128959461\n5\n1 1 3\n2 1 5\n3 1 7\n4 1 11\n76 1 389\n3245 1 30011\n"
  "deep unit, 1 sector|2779578568882500000\n0\n100000000000000\n8\n0\n0\n0\n0\n1\n1 1 3\n2 1 5\n3 1 7\n4 1 11\n76 1 389\n3242 1 29959\n11381331 1 205782847\n"
)

timed() {  # EMULATOR BINARY DIR -> "cpu wall"
  (cd "$3" && /usr/bin/time -f "%U %S %e" -o "$work/time" "$1" "$2" >/dev/null 2>&1) || true
  awk '{ printf "%.2f %.2f\n", $1 + $2, $3 }' "$work/time"
}
median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

echo "binary sizes (bytes): armhf $(stat -c %s "$arm"), aarch64 $(stat -c %s "$arm64")"
printf '| unit | aarch64 CPU s (qemu) | armhf CPU s (qemu) | ratio | wall s (aarch64 / armhf) | results |\n|---|---|---|---|---|---|\n'
for u in "${units[@]}"; do
  IFS='|' read -r name input <<<"$u"
  if [ -n "$only" ] && ! grep -Eq -- "$only" <<<"$name"; then continue; fi
  c64=(); c32=(); w64=(); w32=()
  same=identical
  for _ in $(seq "$repeat"); do
    for kind in arm64 arm; do
      rm -rf "${work:?}/$kind" && mkdir -p "$work/$kind"
      printf '%b' "$input" >"$work/$kind/inp.txt"
      if [ "$kind" = arm64 ]; then read -r c w < <(timed qemu-aarch64-static "$arm64" "$work/$kind"); c64+=("$c"); w64+=("$w")
      else read -r c w < <(timed qemu-arm-static "$arm" "$work/$kind"); c32+=("$c"); w32+=("$w"); fi
    done
    cmp -s "$work/arm64/result.txt" "$work/arm/result.txt" || same=DIFFERENT
  done
  a=$(median "${c64[@]}"); b=$(median "${c32[@]}")
  printf '| %s | %s | %s | %sx | %s / %s | %s |\n' "$name" "$a" "$b" \
    "$(awk -v a="$b" -v b="$a" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')" \
    "$(median "${w64[@]}")" "$(median "${w32[@]}")" "$same"
done
