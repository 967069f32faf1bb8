#!/usr/bin/env bash
# Speed of `abundia-grid verify`, in CPU seconds of its process (user +
# system): candidates that the worker tests in real units (listed by
# bench/walk_candidates), the fixtures of the verifier's tests, numbers with
# more than 2^20 divisors, and a number it cannot factor within its limit.
#   bench/verify/verify_speed.sh [BUILD_DIR]     (default build; needs abundia-grid and bench/walk_candidates)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
grid=$build/abundia-grid
walk=$build/bench/walk_candidates
for b in "$grid" "$walk"; do [ -x "$b" ] || { echo "verify_speed: $b is missing: build it first" >&2; exit 2; }; done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The 10^21 start with enough sectors to go on, and the deep unit of
# bench/worker/compare.sh (upper bound 2779578568882500000 from the path
# 3*5*7*11*389*29959*205782847).
sed '9s/.*/100000/' server/starts/e21.txt >"$tmp/e21"
printf '2779578568882500000\n0\n100000000000000\n8\n0\n0\n0\n0\n100\n1 1 3\n2 1 5\n3 1 7\n4 1 11\n76 1 389\n3242 1 29959\n11381331 1 205782847\n' >"$tmp/deep"
"$walk" "$tmp/e21" 1000 10000 >"$tmp/e21.numbers"
"$walk" "$tmp/deep" 1000 1000 >"$tmp/deep.numbers"
printf '%s\n' 70 836 4030 5830 7192 7912 9272 1188256 1229152 12 18 20 945 1575 2205 3465 >"$tmp/fixtures.numbers"
odd_primes_product() { python3 -c "import sys
n=1
for p in range(3,int(sys.argv[1])+1,2):
  if all(p%q for q in range(3,int(p**.5)+1,2)): n*=p
print(n)" "$1"; }
odd_primes_product 79 >"$tmp/divisors21.numbers"
odd_primes_product 89 >"$tmp/divisors23.numbers"
# 105 times two primes near 2^57 and 2^63: not split within a limit of 2 s.
python3 -c "print(105*(2**57-13)*(2**63-25))" >"$tmp/unsplit.numbers"

# cpu FILE [OPTIONS]: CPU seconds of one run on the numbers in FILE.
cpu() {
  local file=$1
  shift
  TIMEFORMAT='%U %S'
  { time "$grid" verify --allow-even "$@" <"$file" >"$tmp/out" 2>/dev/null; } 2>&1 | awk '{print $1 + $2}'
}
: >"$tmp/none.numbers"
startup=$(cpu "$tmp/none.numbers")
# run NAME FILE [OPTIONS]: CPU seconds for the whole file, and per number
# once the start-up of the process (its tables) is taken off.
run() {
  local name=$1 file=$2 count seconds verdicts
  shift 2
  count=$(wc -l <"$file")
  seconds=$(cpu "$file" "$@")
  verdicts=$(tail -n +2 "$tmp/out" | cut -d, -f2 | sort | uniq -c | awk '{printf "%s%s %s", (NR > 1 ? ", " : ""), $1, $2}')
  printf '| %s | %d | %.3f | %.5f | %s |\n' "$name" "$count" "$seconds" \
    "$(awk -v s="$seconds" -v b="$startup" -v n="$count" 'BEGIN {print (s - b) / n}')" "$verdicts"
}
echo "start-up of the process (no number): $startup CPU s"
echo
echo "| numbers | count | CPU s | CPU s per number, start-up taken off | verdicts |"
echo "|---|---|---|---|---|"
run "10^21 unit from the start: every 10,000th candidate" "$tmp/e21.numbers"
run "deep unit: every 1,000th candidate" "$tmp/deep.numbers"
run "fixtures: the weird and semiperfect numbers of the tests" "$tmp/fixtures.numbers"
run "the odd primes to 79 (2^21 divisors)" "$tmp/divisors21.numbers"
run "the odd primes to 89 (2^23 divisors)" "$tmp/divisors23.numbers"
run "105 * (2^57-13) * (2^63-25) with --limit 2" "$tmp/unsplit.numbers" --limit 2
