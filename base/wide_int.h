// Every 64-bit and 128-bit value that goes into or out of a GMP integer goes
// through these helpers. GMP's *_ui functions take an unsigned long, which is
// 64 bits on Linux x86_64 and aarch64 but 32 bits on Windows and on 32-bit
// ARM. There a value goes to GMP as limbs: written straight into the
// integer's own limbs, or lent to GMP as a read-only integer over limbs on
// the stack (mpz_roinit_n), so that no call allocates. The choice is made at
// compile time, so where unsigned long has 64 bits each helper is the plain
// GMP call.
#pragma once

#include <climits>
#include <cstdint>

#include <gmp.h>

#include "base/u128.h"

namespace wide {
constexpr bool LONG_IS_64 = ULONG_MAX == UINT64_MAX;
static_assert(GMP_NAIL_BITS == 0, "limbs are written as plain binary digits");
// Limbs of a 64-bit and of a 128-bit value.
constexpr unsigned LIMBS_64 = 64 / GMP_NUMB_BITS;
constexpr unsigned LIMBS_128 = 128 / GMP_NUMB_BITS;

// v as limbs, least significant first.
template <unsigned N, typename V>
inline void to_limbs(V v, mp_limb_t *limbs) {
  for (unsigned k = 0; k < N; ++k) {
    limbs[k] = static_cast<mp_limb_t>(v);
    if constexpr (N > 1) v >>= GMP_NUMB_BITS;
  }
}

// A read-only big integer of a 64-bit value, over limbs of its own: lent to
// GMP's integer functions where the word functions can't take the value.
class Operand64 {
 public:
  explicit Operand64(uint64_t v) {
    to_limbs<LIMBS_64>(v, limbs_);
    mpz_roinit_n(z_, limbs_, LIMBS_64);
  }
  Operand64(const Operand64 &) = delete;
  Operand64 &operator=(const Operand64 &) = delete;
  mpz_srcptr get() const { return z_; }

 private:
  mp_limb_t limbs_[LIMBS_64];
  mpz_t z_;
};
}  // namespace wide

inline void u64_to_mpz(mpz_ptr z, uint64_t v) {
  if (wide::LONG_IS_64) {
    mpz_set_ui(z, static_cast<unsigned long>(v));
  } else {
    wide::to_limbs<wide::LIMBS_64>(v, mpz_limbs_write(z, wide::LIMBS_64));
    mpz_limbs_finish(z, wide::LIMBS_64);
  }
}

// x mod 2^64 for x >= 0.
inline uint64_t mpz_to_u64(mpz_srcptr x) {
  if (wide::LONG_IS_64 || GMP_NUMB_BITS == 64) return static_cast<uint64_t>(mpz_getlimbn(x, 0));
  return static_cast<uint64_t>(mpz_getlimbn(x, 0)) | (static_cast<uint64_t>(mpz_getlimbn(x, 1)) << 32);
}

// Compares x with v: negative, zero or positive as for mpz_cmp.
inline int mpz_cmp_u64(mpz_srcptr x, uint64_t v) {
  if (wide::LONG_IS_64) return mpz_cmp_ui(x, static_cast<unsigned long>(v));
  if (mpz_sgn(x) < 0) return -1;
  if (mpz_size(x) > wide::LIMBS_64) return 1;
  const uint64_t w = mpz_to_u64(x);
  return w < v ? -1 : w > v ? 1 : 0;
}

// r = x * v.
inline void mpz_mul_u64(mpz_ptr r, mpz_srcptr x, uint64_t v) {
  if (wide::LONG_IS_64 || v <= ULONG_MAX) {
    mpz_mul_ui(r, x, static_cast<unsigned long>(v));
    return;
  }
  mpz_mul(r, x, wide::Operand64(v).get());
}

// r = x - v.
inline void mpz_sub_u64(mpz_ptr r, mpz_srcptr x, uint64_t v) {
  if (wide::LONG_IS_64 || v <= ULONG_MAX) {
    mpz_sub_ui(r, x, static_cast<unsigned long>(v));
    return;
  }
  mpz_sub(r, x, wide::Operand64(v).get());
}

// r = x / v, truncated (v > 0).
inline void mpz_tdiv_q_u64(mpz_ptr r, mpz_srcptr x, uint64_t v) {
  if (wide::LONG_IS_64 || v <= ULONG_MAX) {
    mpz_tdiv_q_ui(r, x, static_cast<unsigned long>(v));
    return;
  }
  mpz_tdiv_q(r, x, wide::Operand64(v).get());
}

// |x| mod 2^128: the low 128 bits of the magnitude.
inline U128 mpz_to_u128(mpz_srcptr x) {
  if (GMP_NUMB_BITS == 64) return (static_cast<U128>(mpz_getlimbn(x, 1)) << 64) | static_cast<U128>(mpz_getlimbn(x, 0));
  U128 v = 0;
  for (mp_size_t k = wide::LIMBS_128; k-- > 0;) v = (v << GMP_NUMB_BITS) | static_cast<U128>(mpz_getlimbn(x, k));
  return v;
}

// r = x + v.
inline void mpz_add_u64(mpz_ptr r, mpz_srcptr x, uint64_t v) {
  if (wide::LONG_IS_64 || v <= ULONG_MAX) {
    mpz_add_ui(r, x, static_cast<unsigned long>(v));
    return;
  }
  mpz_add(r, x, wide::Operand64(v).get());
}

// z = v, written into z's own limbs: no allocation once z has held 128 bits.
inline void u128_to_mpz(mpz_ptr z, U128 v) {
  wide::to_limbs<wide::LIMBS_128>(v, mpz_limbs_write(z, wide::LIMBS_128));
  mpz_limbs_finish(z, wide::LIMBS_128);
}
