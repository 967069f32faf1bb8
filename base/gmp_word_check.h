// A compile-time guard against GMP's word functions cutting a 64-bit value.
// GMP's *_ui and *_si functions take an unsigned long or a long: 64 bits on
// Linux, but 32 on Windows, where a 64-bit prime, bound or counter passed to
// one is cut without a word and the walk goes elsewhere. This header is
// included ahead of every source of the worker (cmake: -include), after
// gmp.h, and redefines those names so that an argument wider than the
// function's long stops the build. A wider value goes through
// base/wide_int.h, whose helpers pass GMP only what its long holds.
// mpz_get_ui and mpz_get_si, whose result would be cut the same way, are
// refused outright: mpz_to_u64 reads the low word instead.
#pragma once

// gmp.h declares its stdio functions only after stdio.h.
#include <cstdio>

#include <gmp.h>

namespace gmp_word_check {
template <class Word, class Arg>
constexpr Word pass(const Arg &v) {
  static_assert(sizeof(Arg) <= sizeof(Word),
                "a value wider than GMP's long would be cut where long has 32 bits: use base/wide_int.h");
  return static_cast<Word>(v);
}
}  // namespace gmp_word_check

#define ABUNDIA_GMP_ULONG(v) (::gmp_word_check::pass<unsigned long>(v))
#define ABUNDIA_GMP_LONG(v) (::gmp_word_check::pass<long>(v))

#undef mpz_set_ui
#define mpz_set_ui(z, u) __gmpz_set_ui(z, ABUNDIA_GMP_ULONG(u))
#undef mpz_init_set_ui
#define mpz_init_set_ui(z, u) __gmpz_init_set_ui(z, ABUNDIA_GMP_ULONG(u))
#undef mpz_cmp_ui
#define mpz_cmp_ui(z, u) __gmpz_cmp_ui(z, ABUNDIA_GMP_ULONG(u))
#undef mpz_cmpabs_ui
#define mpz_cmpabs_ui(z, u) __gmpz_cmpabs_ui(z, ABUNDIA_GMP_ULONG(u))
#undef mpz_add_ui
#define mpz_add_ui(r, a, u) __gmpz_add_ui(r, a, ABUNDIA_GMP_ULONG(u))
#undef mpz_sub_ui
#define mpz_sub_ui(r, a, u) __gmpz_sub_ui(r, a, ABUNDIA_GMP_ULONG(u))
#undef mpz_ui_sub
#define mpz_ui_sub(r, u, a) __gmpz_ui_sub(r, ABUNDIA_GMP_ULONG(u), a)
#undef mpz_mul_ui
#define mpz_mul_ui(r, a, u) __gmpz_mul_ui(r, a, ABUNDIA_GMP_ULONG(u))
#undef mpz_addmul_ui
#define mpz_addmul_ui(r, a, u) __gmpz_addmul_ui(r, a, ABUNDIA_GMP_ULONG(u))
#undef mpz_submul_ui
#define mpz_submul_ui(r, a, u) __gmpz_submul_ui(r, a, ABUNDIA_GMP_ULONG(u))
#undef mpz_tdiv_q_ui
#define mpz_tdiv_q_ui(q, n, u) __gmpz_tdiv_q_ui(q, n, ABUNDIA_GMP_ULONG(u))
#undef mpz_tdiv_r_ui
#define mpz_tdiv_r_ui(r, n, u) __gmpz_tdiv_r_ui(r, n, ABUNDIA_GMP_ULONG(u))
#undef mpz_tdiv_qr_ui
#define mpz_tdiv_qr_ui(q, r, n, u) __gmpz_tdiv_qr_ui(q, r, n, ABUNDIA_GMP_ULONG(u))
#undef mpz_tdiv_ui
#define mpz_tdiv_ui(n, u) __gmpz_tdiv_ui(n, ABUNDIA_GMP_ULONG(u))
#undef mpz_fdiv_q_ui
#define mpz_fdiv_q_ui(q, n, u) __gmpz_fdiv_q_ui(q, n, ABUNDIA_GMP_ULONG(u))
#undef mpz_fdiv_r_ui
#define mpz_fdiv_r_ui(r, n, u) __gmpz_fdiv_r_ui(r, n, ABUNDIA_GMP_ULONG(u))
#undef mpz_fdiv_qr_ui
#define mpz_fdiv_qr_ui(q, r, n, u) __gmpz_fdiv_qr_ui(q, r, n, ABUNDIA_GMP_ULONG(u))
#undef mpz_fdiv_ui
#define mpz_fdiv_ui(n, u) __gmpz_fdiv_ui(n, ABUNDIA_GMP_ULONG(u))
#undef mpz_cdiv_q_ui
#define mpz_cdiv_q_ui(q, n, u) __gmpz_cdiv_q_ui(q, n, ABUNDIA_GMP_ULONG(u))
#undef mpz_cdiv_r_ui
#define mpz_cdiv_r_ui(r, n, u) __gmpz_cdiv_r_ui(r, n, ABUNDIA_GMP_ULONG(u))
#undef mpz_cdiv_qr_ui
#define mpz_cdiv_qr_ui(q, r, n, u) __gmpz_cdiv_qr_ui(q, r, n, ABUNDIA_GMP_ULONG(u))
#undef mpz_cdiv_ui
#define mpz_cdiv_ui(n, u) __gmpz_cdiv_ui(n, ABUNDIA_GMP_ULONG(u))
#undef mpz_mod_ui
#define mpz_mod_ui(r, n, u) __gmpz_mod_ui(r, n, ABUNDIA_GMP_ULONG(u))
#undef mpz_divexact_ui
#define mpz_divexact_ui(q, n, u) __gmpz_divexact_ui(q, n, ABUNDIA_GMP_ULONG(u))
#undef mpz_divisible_ui_p
#define mpz_divisible_ui_p(n, u) __gmpz_divisible_ui_p(n, ABUNDIA_GMP_ULONG(u))
#undef mpz_congruent_ui_p
#define mpz_congruent_ui_p(n, u1, u2) __gmpz_congruent_ui_p(n, ABUNDIA_GMP_ULONG(u1), ABUNDIA_GMP_ULONG(u2))
#undef mpz_powm_ui
#define mpz_powm_ui(r, b, u, m) __gmpz_powm_ui(r, b, ABUNDIA_GMP_ULONG(u), m)
#undef mpz_pow_ui
#define mpz_pow_ui(r, b, u) __gmpz_pow_ui(r, b, ABUNDIA_GMP_ULONG(u))
#undef mpz_ui_pow_ui
#define mpz_ui_pow_ui(r, u1, u2) __gmpz_ui_pow_ui(r, ABUNDIA_GMP_ULONG(u1), ABUNDIA_GMP_ULONG(u2))
#undef mpz_gcd_ui
#define mpz_gcd_ui(r, a, u) __gmpz_gcd_ui(r, a, ABUNDIA_GMP_ULONG(u))
#undef mpz_lcm_ui
#define mpz_lcm_ui(r, a, u) __gmpz_lcm_ui(r, a, ABUNDIA_GMP_ULONG(u))
#undef mpz_bin_ui
#define mpz_bin_ui(r, n, u) __gmpz_bin_ui(r, n, ABUNDIA_GMP_ULONG(u))
#undef mpz_bin_uiui
#define mpz_bin_uiui(r, u1, u2) __gmpz_bin_uiui(r, ABUNDIA_GMP_ULONG(u1), ABUNDIA_GMP_ULONG(u2))
#undef mpz_fac_ui
#define mpz_fac_ui(r, u) __gmpz_fac_ui(r, ABUNDIA_GMP_ULONG(u))
#undef mpz_set_si
#define mpz_set_si(z, s) __gmpz_set_si(z, ABUNDIA_GMP_LONG(s))
#undef mpz_init_set_si
#define mpz_init_set_si(z, s) __gmpz_init_set_si(z, ABUNDIA_GMP_LONG(s))
#undef mpz_cmp_si
#define mpz_cmp_si(z, s) __gmpz_cmp_si(z, ABUNDIA_GMP_LONG(s))
#undef mpz_mul_si
#define mpz_mul_si(r, a, s) __gmpz_mul_si(r, a, ABUNDIA_GMP_LONG(s))

#undef mpz_get_ui
#undef mpz_get_si
#pragma GCC poison mpz_get_ui mpz_get_si
