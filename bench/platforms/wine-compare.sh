#!/usr/bin/env bash
# The Windows build under Wine beside the Linux build, run interleaved on the
# same work units (Wine is not Windows, but it runs the exe's machine code
# natively, so what differs is the code the two compilers made and the C
# runtime). Checks that both write the same result.txt and prints the CPU
# seconds (user + system of the worker's process; Wine's server is not
# counted) and wall seconds of each, and the ratio of CPU seconds with each
# system's start-up subtracted: the CPU of a program that does nothing,
# built for that system and run the same way (median of 5 runs), which for
# Wine is the loading of its own DLLs. With --repeat N each figure is the
# median of N interleaved pairs.
#
#   bench/platforms/wine-compare.sh [--repeat N] [--only REGEX] [--linux BIN] [--windows EXE]
#
# By default the release builds: the static Linux binary and the Windows exe
# of scripts/release.sh (build-release/build-PLATFORM). --linux and
# --windows compare other builds, for example build/abundia and
# build-windows/abundia.exe.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
repeat=1
only=
linux_bin=$root/build-release/build-x86_64-pc-linux-gnu/abundia
windows_exe=$root/build-release/build-windows_x86_64/abundia.exe
while [ $# -gt 0 ]; do
  case "$1" in
    --repeat) repeat=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    --linux) linux_bin=$2; shift 2 ;;
    --windows) windows_exe=$2; shift 2 ;;
    *) sed -n '2,17p' "$0" >&2; exit 2 ;;
  esac
done
linux_bin=$(realpath "$linux_bin")
windows_exe=$(realpath "$windows_exe")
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

# timed KIND PROGRAM DIR: runs one build in DIR; prints "cpu wall".
timed() {
  local t=$work/time
  case "$1" in
    linux) (cd "$3" && /usr/bin/time -f "%U %S %e" -o "$t" "$2" >/dev/null 2>&1) || true ;;
    windows) (cd "$3" && /usr/bin/time -f "%U %S %e" -o "$t" "${wine_env[@]}" "$wine_bin" "$2" \
                </dev/null >/dev/null 2>&1) || true ;;
  esac
  awk '{ printf "%.2f %.2f\n", $1 + $2, $3 }' "$t"
}

median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Each system's start-up: a program that returns at once. The Windows one
# imports the DLLs that abundia.exe imports, whose loading (user32.dll
# brings much of Wine's windowing along) is most of Wine's start-up.
printf 'int main(void) { return 0; }\n' >"$work/empty.c"
gcc -O2 -static -o "$work/empty" "$work/empty.c"
cat >"$work/empty_windows.c" <<'SOURCE'
#include <windows.h>
#include <shlobj.h>
/* One function of each DLL that abundia.exe imports, so that each is loaded. */
void *volatile imports[] = {(void *)GetUserNameA, (void *)SHGetFolderPathA, (void *)MessageBoxA};
int main(void) { return imports[0] == 0; }
SOURCE
x86_64-w64-mingw32-gcc-win32 -O2 -o "$work/empty.exe" "$work/empty_windows.c" -ladvapi32 -lshell32 -luser32
mkdir -p "$work/startup"
for kind in linux windows; do
  program=$work/empty; [ "$kind" = windows ] && program=$work/empty.exe
  runs=()
  for _ in 1 2 3 4 5; do
    read -r cpu wall < <(timed "$kind" "$program" "$work/startup")
    runs+=("$cpu")
  done
  eval "${kind}_startup=$(median "${runs[@]}")"
done
# shellcheck disable=SC2154  # both set by the eval above
echo "start-up CPU s subtracted: Linux $linux_startup, Wine $windows_startup"
echo "Linux: $linux_bin"
echo "Windows: $windows_exe"
echo

printf '| unit | Linux CPU s | Wine CPU s | Wine less start-up | ratio | wall s (Linux / Wine) | results |\n'
printf '|---|---|---|---|---|---|---|\n'
for u in "${units[@]}"; do
  IFS='|' read -r name input <<<"$u"
  if [ -n "$only" ] && ! grep -Eq -- "$only" <<<"$name"; then continue; fi
  declare -a linux_cpus=() windows_cpus=() linux_walls=() windows_walls=()
  same=identical
  for _ in $(seq "$repeat"); do
    for kind in linux windows; do
      program=$linux_bin; [ "$kind" = windows ] && program=$windows_exe
      rm -rf "${work:?}/$kind" && mkdir -p "$work/$kind"
      printf '%b' "$input" >"$work/$kind/inp.txt"
      read -r cpu wall < <(timed "$kind" "$program" "$work/$kind")
      eval "${kind}_cpus+=($cpu) ${kind}_walls+=($wall)"
    done
    cmp -s "$work/linux/result.txt" "$work/windows/result.txt" || same=DIFFERENT
  done
  linux_cpu=$(median "${linux_cpus[@]}"); windows_cpu=$(median "${windows_cpus[@]}")
  linux_net=$(awk -v a="$linux_cpu" -v s="$linux_startup" 'BEGIN { printf "%.2f", a - s }')
  windows_net=$(awk -v a="$windows_cpu" -v s="$windows_startup" 'BEGIN { printf "%.2f", a - s }')
  printf '| %s | %s | %s | %s | %sx | %s / %s | %s |\n' "$name" "$linux_cpu" "$windows_cpu" "$windows_net" \
    "$(awk -v a="$windows_net" -v b="$linux_net" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')" \
    "$(median "${linux_walls[@]}")" "$(median "${windows_walls[@]}")" "$same"
  unset linux_cpus windows_cpus linux_walls windows_walls
done
