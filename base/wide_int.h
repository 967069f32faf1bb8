// Every 64-bit and 128-bit value that goes into or out of a GMP integer goes
// through these helpers. GMP's *_ui functions take an unsigned long, which is
// 64 bits on Linux but 32 bits on some other hosts; there the helpers go
// through two 32-bit halves. The choice is made at compile time, so where
// unsigned long has 64 bits each helper is the plain GMP call.
#pragma once

#include <climits>
#include <cstdint>

#include <gmp.h>

typedef unsigned __int128 U128;

namespace wide {
constexpr bool LONG_IS_64 = ULONG_MAX == UINT64_MAX;
constexpr unsigned HALF_BITS = 32;
constexpr uint64_t LOW_HALF = 0xffffffffULL;
}  // namespace wide

inline void u64_to_mpz(mpz_ptr z, uint64_t v) {
  if (wide::LONG_IS_64) {
    mpz_set_ui(z, static_cast<unsigned long>(v));
  } else {
    mpz_set_ui(z, static_cast<unsigned long>(v >> wide::HALF_BITS));
    mpz_mul_2exp(z, z, wide::HALF_BITS);
    mpz_add_ui(z, z, static_cast<unsigned long>(v & wide::LOW_HALF));
  }
}

namespace wide {
// r = big(x, v) with v held in a temporary big integer: the way round where
// GMP's word functions can't take a 64-bit value.
inline void through_big(mpz_ptr r, mpz_srcptr x, uint64_t v, void (*big)(mpz_ptr, mpz_srcptr, mpz_srcptr)) {
  mpz_t t;
  mpz_init(t);
  u64_to_mpz(t, v);
  big(r, x, t);
  mpz_clear(t);
}
}  // namespace wide

// x mod 2^64 for x >= 0.
inline uint64_t mpz_to_u64(mpz_srcptr x) {
  if (wide::LONG_IS_64 || GMP_NUMB_BITS == 64) return static_cast<uint64_t>(mpz_getlimbn(x, 0));
  return static_cast<uint64_t>(mpz_getlimbn(x, 0)) | (static_cast<uint64_t>(mpz_getlimbn(x, 1)) << 32);
}

// Compares x with v: negative, zero or positive as for mpz_cmp.
inline int mpz_cmp_u64(mpz_srcptr x, uint64_t v) {
  if (wide::LONG_IS_64) return mpz_cmp_ui(x, static_cast<unsigned long>(v));
  mpz_t t;
  mpz_init(t);
  u64_to_mpz(t, v);
  const int c = mpz_cmp(x, t);
  mpz_clear(t);
  return c;
}

// r = x * v.
inline void mpz_mul_u64(mpz_ptr r, mpz_srcptr x, uint64_t v) {
  if (wide::LONG_IS_64) {
    mpz_mul_ui(r, x, static_cast<unsigned long>(v));
    return;
  }
  wide::through_big(r, x, v, mpz_mul);
}

// r = x - v.
inline void mpz_sub_u64(mpz_ptr r, mpz_srcptr x, uint64_t v) {
  if (wide::LONG_IS_64) {
    mpz_sub_ui(r, x, static_cast<unsigned long>(v));
    return;
  }
  wide::through_big(r, x, v, mpz_sub);
}

// r = x / v, truncated (v > 0).
inline void mpz_tdiv_q_u64(mpz_ptr r, mpz_srcptr x, uint64_t v) {
  if (wide::LONG_IS_64) {
    mpz_tdiv_q_ui(r, x, static_cast<unsigned long>(v));
    return;
  }
  wide::through_big(r, x, v, mpz_tdiv_q);
}

// |x| mod 2^128: the low 128 bits of the magnitude.
inline U128 mpz_to_u128(mpz_srcptr x) {
  if (GMP_NUMB_BITS == 64)
    return (static_cast<U128>(mpz_getlimbn(x, 1)) << 64) | static_cast<U128>(mpz_getlimbn(x, 0));
  U128 v = 0;
  const unsigned limbs = 128 / GMP_NUMB_BITS;
  for (unsigned k = limbs; k-- > 0;) v = (v << GMP_NUMB_BITS) | static_cast<U128>(mpz_getlimbn(x, k));
  return v;
}

// r = x + v.
inline void mpz_add_u64(mpz_ptr r, mpz_srcptr x, uint64_t v) {
  if (wide::LONG_IS_64) {
    mpz_add_ui(r, x, static_cast<unsigned long>(v));
    return;
  }
  wide::through_big(r, x, v, mpz_add);
}

inline void u128_to_mpz(mpz_ptr z, U128 v) {
  u64_to_mpz(z, static_cast<uint64_t>(v >> 64));
  mpz_mul_2exp(z, z, 64);
  mpz_add_u64(z, z, static_cast<uint64_t>(v));
}
