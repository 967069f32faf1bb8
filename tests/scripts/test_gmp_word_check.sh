#!/usr/bin/env bash
# scripts/check-gmp-words.sh refuses a GMP word function (a long argument or
# result, 32 bits on Windows) anywhere in the worker's sources but the
# helper file, and leaves the test, benchmark and build trees alone.
set -u
check=${ABUNDIA_SOURCE_DIR:?}/scripts/check-gmp-words.sh
root=$(mktemp -d "${TMPDIR:-/tmp}/abundia-gmp-words-XXXXXX")
trap 'rm -rf "$root"' EXIT
failures=0

# file|line placed in it|expected exit status of the check (0 passes, 1 refuses)
cases=(
  "search/walk.cpp|  mpz_mul_ui(factored[a], factored[a - 1], b);|1"
  "primes/scan.cpp|  mpz_set_ui(gtmp3, c);|1"
  "search/walk.h|  return mpz_get_ui(bound);|1"
  "primes/test.cpp|    mpz_set_si(D, sign * absD);|1"
  "primes/test.cpp|  mpz_ui_pow_ui(x, 3, e);|1"
  "app/x.cpp|  __gmpz_cmp_ui(n, p);|1"
  "state/gmp_words.h|    mpz_mul_ui(r, a, static_cast<unsigned long>(v));|0"
  "search/walk.cpp|  mul_u64(factored[a], factored[a - 1], b);|0"
  "search/walk.cpp|  mpz_mul(factored[a], factored[a - 1], prime);|0"
  "tests/unit/test_x.cpp|  mpz_set_ui(expected, 7);|0"
  "build-windows/x.cpp|  mpz_set_ui(expected, 7);|0"
)
for c in "${cases[@]}"; do
  IFS='|' read -r file line expected <<<"$c"
  rm -rf "${root:?}"/*
  mkdir -p "$root/$(dirname "$file")"
  printf '// scratch source\n%s\n' "$line" >"$root/$file"
  bash "$check" "$root" >/dev/null 2>&1
  status=$?
  if [ "$status" != "$expected" ]; then
    echo "FAIL: '$line' in $file: check exits $status, expected $expected" >&2
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] || exit 1
echo ok
