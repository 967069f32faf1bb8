#!/usr/bin/env bash
# base/gmp_word_check.h stops the Windows build where a value wider than
# GMP's 32-bit long reaches a *_ui or *_si function, or where mpz_get_ui or
# mpz_get_si would cut a result, and lets every argument pass that the long
# holds. Each case is one line compiled by the cross compiler with the check
# included as the worker's sources are.
set -u
source_dir=${ABUNDIA_SOURCE_DIR:?}
deps=$(sed -n 's/^ABUNDIA_WINDOWS_DEPS:PATH=//p' "${ABUNDIA_WINDOWS_BUILD:?}/CMakeCache.txt")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/abundia-word-check-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0

# statement|compiles (yes/no)
cases=(
  "uint64_t p = 4294967311u; mpz_mul_ui(z, z, p);|no"
  "uint64_t p = 5; mpz_set_ui(z, p + 1);|no"
  "uint64_t b = 7; mpz_tdiv_q_ui(z, z, b);|no"
  "uint64_t b = 7; (void)mpz_cmp_ui(z, b);|no"
  "uint64_t e = 2; mpz_powm_ui(z, z, e, z);|no"
  "int64_t d = -7; mpz_set_si(z, d);|no"
  "unsigned __int128 v = 1; mpz_add_ui(z, z, v);|no"
  "uint64_t w = mpz_get_ui(z); (void)w;|no"
  "long s = mpz_get_si(z); (void)s;|no"
  "mpz_set_ui(z, 1); mpz_powm_ui(z, z, 2, z); (void)mpz_cmp_ui(z, 2);|yes"
  "uint32_t p = 7; mpz_mul_ui(z, z, p); mpz_sub_ui(z, z, p - 1);|yes"
  "long q = -3; mpz_set_si(z, q); mpz_mul_si(z, z, 2 * q);|yes"
  "uint64_t v = 1ULL << 40; u64_to_mpz(z, v); mpz_mul_u64(z, z, v); (void)mpz_to_u64(z);|yes"
)
for c in "${cases[@]}"; do
  IFS='|' read -r statement expected <<<"$c"
  printf '#include <cstdint>\n#include "base/wide_int.h"\nvoid f(mpz_ptr z) { %s }\n' "$statement" >"$scratch/case.cpp"
  if x86_64-w64-mingw32-g++-win32 -std=gnu++17 -fsyntax-only -include "$source_dir/base/gmp_word_check.h" \
       -I"$source_dir" -I"$deps/gmp/include" "$scratch/case.cpp" >"$scratch/log" 2>&1; then
    got=yes
  else
    got=no
  fi
  if [ "$got" != "$expected" ]; then
    echo "FAIL: '$statement' compiles: $got, expected $expected" >&2
    head -5 "$scratch/log" >&2
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] || exit 1
echo ok
