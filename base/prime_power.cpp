// Prime powers and their divisor sums.
#include "base/prime_power.h"

#include "base/wide_int.h"

// Grows the power and its running sum in one loop: p = 3, e = 2 gives 9 and 13.
bool prime_power(mpz_ptr power, mpz_ptr divisor_sum, uint64_t p, uint32_t e, mpz_srcptr limit) {
  mpz_set_ui(power, 1);
  mpz_set_ui(divisor_sum, 1);
  for (uint32_t k = 0; k < e; ++k) {
    mpz_mul_u64(power, power, p);
    // A power equal to the limit passes; with e = 0 the limit is never checked.
    if (limit != nullptr && mpz_cmp(power, limit) > 0) return false;
    mpz_add(divisor_sum, divisor_sum, power);
  }
  return true;
}
