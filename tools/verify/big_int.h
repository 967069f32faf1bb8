// A GMP integer that clears itself: the verifier's sums and cofactors pass
// 2^128, and an early return must not leak.
#pragma once

#include "base/wide_int.h"

class BigInt {
 public:
  BigInt() { mpz_init(z); }
  explicit BigInt(U128 v) : BigInt() { u128_to_mpz(z, v); }
  ~BigInt() { mpz_clear(z); }
  BigInt(const BigInt &) = delete;
  BigInt &operator=(const BigInt &) = delete;
  mpz_t z;
};
