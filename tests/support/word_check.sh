#!/usr/bin/env bash
# base/gmp_word_check.h stops a build whose long has 32 bits (Windows x86_64,
# 32-bit ARM) where a value wider than GMP's long reaches a *_ui or *_si
# function, or where mpz_get_ui or mpz_get_si would cut a result, and lets
# every argument pass that the long holds. Each case is one line compiled by
# that build's cross compiler with the check included as the worker's sources
# are; a case that must not compile must be stopped by the check itself, not
# by any other error.
#
#   word_check.sh COMPILER GMP_INCLUDE_DIR
set -u
compiler=${1:?compiler}
gmp_include=${2:?directory of the target gmp.h}
source_dir=${ABUNDIA_SOURCE_DIR:?}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/abundia-word-check-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0

# The compiler's long must have 32 bits, or no case would show anything.
printf 'static_assert(sizeof(long) == 4, "64-bit long");\n' >"$scratch/long.cpp"
"$compiler" -fsyntax-only "$scratch/long.cpp" >/dev/null 2>&1 || { echo "FAIL: $compiler has a 64-bit long" >&2; exit 1; }

# statement|compiles (yes/no)
cases=(
  "uint64_t p = 4294967311u; mpz_mul_ui(z, z, p);|no"
  "uint64_t p = 5; mpz_set_ui(z, p + 1);|no"
  "uint64_t b = 7; mpz_tdiv_q_ui(z, z, b);|no"
  "uint64_t b = 7; (void)mpz_cmp_ui(z, b);|no"
  "uint64_t e = 2; mpz_powm_ui(z, z, e, z);|no"
  "int64_t d = -7; mpz_set_si(z, d);|no"
  "U128 v = 1; mpz_add_ui(z, z, v);|no"
  "uint64_t w = mpz_get_ui(z); (void)w;|no"
  "long s = mpz_get_si(z); (void)s;|no"
  "mpz_set_ui(z, 1); mpz_powm_ui(z, z, 2, z); (void)mpz_cmp_ui(z, 2);|yes"
  "uint32_t p = 7; mpz_mul_ui(z, z, p); mpz_sub_ui(z, z, p - 1);|yes"
  "long q = -3; mpz_set_si(z, q); mpz_mul_si(z, z, 2 * q);|yes"
  "uint64_t v = 1ULL << 40; u64_to_mpz(z, v); mpz_mul_u64(z, z, v); (void)mpz_to_u64(z);|yes"
  "uint64_t v = 1ULL << 40; u128_to_mpz(z, U128(v) << 64); mpz_add_u64(z, z, v); mpz_sub_u64(z, z, v); mpz_tdiv_q_u64(z, z, v); (void)mpz_cmp_u64(z, v); (void)mpz_to_u128(z);|yes"
)
for c in "${cases[@]}"; do
  IFS='|' read -r statement expected <<<"$c"
  printf '#include <cstdint>\n#include "base/wide_int.h"\nvoid f(mpz_ptr z) { %s }\n' "$statement" >"$scratch/case.cpp"
  if "$compiler" -std=gnu++17 -fsyntax-only -include "$source_dir/base/gmp_word_check.h" \
       -I"$source_dir" -I"$gmp_include" "$scratch/case.cpp" >"$scratch/log" 2>&1; then
    got=yes
  else
    got=no
  fi
  if [ "$got" != "$expected" ]; then
    echo "FAIL: '$statement' compiles: $got, expected $expected" >&2
    head -5 "$scratch/log" >&2
    failures=$((failures + 1))
  elif [ "$got" = no ] && ! grep -q "wider than GMP's long\|poisoned" "$scratch/log"; then
    echo "FAIL: '$statement' was stopped by something else than the check:" >&2
    grep -m3 error "$scratch/log" >&2
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] || exit 1
echo "ok: ${#cases[@]} cases with $compiler"
