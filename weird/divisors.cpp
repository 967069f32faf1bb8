// Bounded divisor list: generated prime power by prime power from the slots,
// then put in ascending order.
#include "weird/divisors.h"

#include <algorithm>

#include "weird/findings.h"

U128 to_u128(mpz_srcptr x) {
  mpz_tdiv_q_2exp(cnv128tmp, x, 64);
  const U128 hi = mpz_getlimbn(cnv128tmp, 0);
  mpz_tdiv_r_2exp(cnv128tmp, x, 64);
  const U128 lo = mpz_getlimbn(cnv128tmp, 0);
  return (hi << 64) | lo;
}

bool generate_divisors(U128 bound) {
  U128 total = 1;
  for (uint32_t s = 1; s <= slotptr; ++s) total *= static_cast<U128>(multip[s] + 1);
  if (total > DIVISOR_CAPACITY) {
    append_finding("%Zd: too many divisors%c");
    return false;
  }

  divisors[0] = 1;
  uint32_t len = 1;
  for (uint32_t s = 1; s <= slotptr; ++s) {
    const U128 p = factor_val[s];
    const uint32_t e = multip[s];
    const uint32_t c = len;
    U128 w = 1;
    for (uint32_t k = 1; k <= e; ++k) {
      w *= p;
      for (uint32_t l = 0; l < c; ++l) {
        const U128 x = w * divisors[l];
        if (x <= bound) divisors[len++] = x;
      }
    }
  }
  divisor_cnt = len;
  if (len >= 3) std::sort(divisors + 2, divisors + len);
  if (divisors[len - 1] == to_u128(factored[slotptr])) --divisor_cnt;
  count_work(divisor_cnt);
  return true;
}
