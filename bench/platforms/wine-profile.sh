#!/usr/bin/env bash
# Where a Windows build spends its time under Wine: perf samples the Wine
# process that runs the exe (Wine runs its machine code natively), and the
# samples are split by the file they fall in: the exe itself, Wine's
# ntdll.dll (where the Windows heap lives), the C runtime (msvcrt.dll,
# ucrtbase.dll), Wine's other libraries, and the kernel.
#
#   bench/platforms/wine-profile.sh [--unit NAME] [EXE]
#
# NAME: deep (default), path (10^21 from 3*5*7*11*389*30011, 5 sectors),
# fresh (10^21, 3 sectors) or small (the 10^11 fresh walk). EXE defaults to
# the release exe (build-release/build-windows_x86_64/abundia.exe).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
unit=deep
exe=$root/build-release/build-windows_x86_64/abundia.exe
while [ $# -gt 0 ]; do
  case "$1" in
    --unit) unit=$2; shift 2 ;;
    -*) sed -n '2,13p' "$0" >&2; exit 2 ;;
    *) exe=$1; shift ;;
  esac
done
case "$unit" in
  deep) input='2779578568882500000\n0\n100000000000000\n8\n0\n0\n0\n0\n1\n1 1 3\n2 1 5\n3 1 7\n4 1 11\n76 1 389\n3242 1 29959\n11381331 1 205782847\n' ;;
  path) input='1000000000000000000000\n0\n100000000000000\n7\n10596394\n947314943\n27116758\n128959461\n5\n1 1 3\n2 1 5\n3 1 7\n4 1 11\n76 1 389\n3245 1 30011\n' ;;
  fresh) input='1000000000000000000000\n0\n100000000000000\n1\n0\n0\n0\n0\n3\n' ;;
  small) input='100000000000\n0\n100000000000000\n1\n0\n0\n0\n0\n1000000\n' ;;
  *) echo "unknown unit $unit" >&2; exit 2 ;;
esac
exe=$(realpath "$exe")
source "$root/scripts/wine.sh"
work=$(mktemp -d /tmp/abundia-wine-profile-XXXXXX)
trap 'wine_stop; rm -rf "$work"' EXIT
wine_start

mkdir "$work/run"
printf '%b' "$input" >"$work/run/inp.txt"
(cd "$work/run" && perf record -q -F 499 -o "$work/perf.data" -- "${wine_env[@]}" "$wine_bin" "$exe" \
  </dev/null >/dev/null 2>&1) || true
cmp -s /dev/null "$work/run/result.txt" && { echo "the run wrote no result" >&2; exit 1; }
echo "$exe, unit $unit: share of samples by file"
perf report -q -i "$work/perf.data" --sort dso --stdio 2>/dev/null | awk 'NF >= 2 && $1 ~ /%$/ { printf "  %-8s %s\n", $1, $2 }' | head -12
