// 64-bit values into and out of GMP. GMP's *_ui and *_si functions take an
// unsigned long or a long: 64 bits on Linux, but 32 bits on Windows, where
// every value at or above 2^32 would be cut without a word. So every machine
// word passes to and from GMP through these functions, which on a 64-bit
// long are exactly the *_ui and *_si calls and elsewhere hand GMP a value
// too large for a long as a one-limb integer. Outside this file the worker
// calls no *_ui or *_si function of GMP (scripts/check-gmp-words.sh, run by
// every build, refuses one).
#pragma once

#include <climits>
#include <cstdint>

#include <gmp.h>

static_assert(GMP_NUMB_BITS == 64, "one limb holds one 64-bit word");

namespace gmp_words {

constexpr bool LONG_HOLDS_WORD = ULONG_MAX >= UINT64_MAX;

inline bool fits_ulong(uint64_t v) { return LONG_HOLDS_WORD || v <= ULONG_MAX; }
inline bool fits_long(int64_t v) { return LONG_HOLDS_WORD || (v >= LONG_MIN && v <= LONG_MAX); }

// A read-only GMP integer holding v, without an allocation.
class Word {
 public:
  explicit Word(uint64_t v) : limb_(v) { mpz_roinit_n(z_, &limb_, v != 0 ? 1 : 0); }
  Word(const Word &) = delete;
  Word &operator=(const Word &) = delete;
  mpz_srcptr get() const { return z_; }

 private:
  mp_limb_t limb_;
  mpz_t z_;
};

}  // namespace gmp_words

inline void set_u64(mpz_ptr z, uint64_t v) {
  if (gmp_words::fits_ulong(v))
    mpz_set_ui(z, static_cast<unsigned long>(v));
  else
    mpz_set(z, gmp_words::Word(v).get());
}

inline void set_i64(mpz_ptr z, int64_t v) {
  if (gmp_words::fits_long(v)) {
    mpz_set_si(z, static_cast<long>(v));
  } else {
    // |v| of INT64_MIN is 2^63, which fits the unsigned word.
    set_u64(z, v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v));
    if (v < 0) mpz_neg(z, z);
  }
}

// The low 64 bits of |z|, as mpz_get_ui gives the low bits of a long.
inline uint64_t get_u64(mpz_srcptr z) { return mpz_getlimbn(z, 0); }

inline int cmp_u64(mpz_srcptr z, uint64_t v) {
  if (gmp_words::fits_ulong(v)) return mpz_cmp_ui(z, static_cast<unsigned long>(v));
  return mpz_cmp(z, gmp_words::Word(v).get());
}

inline void add_u64(mpz_ptr r, mpz_srcptr a, uint64_t v) {
  if (gmp_words::fits_ulong(v))
    mpz_add_ui(r, a, static_cast<unsigned long>(v));
  else
    mpz_add(r, a, gmp_words::Word(v).get());
}

inline void sub_u64(mpz_ptr r, mpz_srcptr a, uint64_t v) {
  if (gmp_words::fits_ulong(v))
    mpz_sub_ui(r, a, static_cast<unsigned long>(v));
  else
    mpz_sub(r, a, gmp_words::Word(v).get());
}

inline void mul_u64(mpz_ptr r, mpz_srcptr a, uint64_t v) {
  if (gmp_words::fits_ulong(v))
    mpz_mul_ui(r, a, static_cast<unsigned long>(v));
  else
    mpz_mul(r, a, gmp_words::Word(v).get());
}

inline void mul_i64(mpz_ptr r, mpz_srcptr a, int64_t v) {
  if (gmp_words::fits_long(v)) {
    mpz_mul_si(r, a, static_cast<long>(v));
  } else {
    mul_u64(r, a, v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v));
    if (v < 0) mpz_neg(r, r);
  }
}

// Quotient rounded towards zero; v must not be 0.
inline void tdiv_q_u64(mpz_ptr q, mpz_srcptr a, uint64_t v) {
  if (gmp_words::fits_ulong(v))
    mpz_tdiv_q_ui(q, a, static_cast<unsigned long>(v));
  else
    mpz_tdiv_q(q, a, gmp_words::Word(v).get());
}

inline void powm_u64(mpz_ptr r, mpz_srcptr base, uint64_t exponent, mpz_srcptr modulus) {
  if (gmp_words::fits_ulong(exponent))
    mpz_powm_ui(r, base, static_cast<unsigned long>(exponent), modulus);
  else
    mpz_powm(r, base, gmp_words::Word(exponent).get(), modulus);
}

// gcd(a, v) for v > 0, which fits the word since it divides v.
inline uint64_t gcd_u64(mpz_srcptr a, uint64_t v) {
  if (gmp_words::fits_ulong(v)) return mpz_gcd_ui(nullptr, a, static_cast<unsigned long>(v));
  mpz_t g;
  mpz_init(g);
  mpz_gcd(g, a, gmp_words::Word(v).get());
  const uint64_t word = get_u64(g);
  mpz_clear(g);
  return word;
}
