// The walk's slot values in big integers, rebuilt from a path.
#include "search/slot_values.h"

#include "base/prime_power.h"
#include "base/wide_int.h"

SlotValues::SlotValues(const SearchState &s) {
  for (unsigned i = 0; i < SLOT_COUNT; ++i) mpz_inits(product[i], sigma[i], room[i], factor_bound[i], nullptr);
  mpz_init(square_);
  mpz_set_ui(product[0], 1);
  mpz_set_ui(sigma[0], 1);
  mpz_set(room[0], s.upperbound);
  mpz_t power, divisor_sum;
  mpz_inits(power, divisor_sum, nullptr);
  for (uint32_t i = 1; i < s.slotptr; ++i) {
    prime_power(power, divisor_sum, s.prime[i], s.exponent[i]);
    // Dividing the already truncated room gives the same as upperbound / product: 100 / 3 = 33 and
    // 33 / 5 = 6, as 100 / 15.
    mpz_tdiv_q(room[i], room[i - 1], power);
    mpz_mul(sigma[i], sigma[i - 1], divisor_sum);
    mpz_mul(product[i], product[i - 1], power);
    // Reads product[i] and sigma[i], so it comes after both are set.
    set_factor_bound(s, i);
  }
  mpz_clears(power, divisor_sum, nullptr);
}

SlotValues::~SlotValues() {
  for (unsigned i = 0; i < SLOT_COUNT; ++i) mpz_clears(product[i], sigma[i], room[i], factor_bound[i], nullptr);
  mpz_clear(square_);
}

// Needs a deficient product, so that the denominator is above 0. With product 15, divisor sum 24,
// abundance bound 0 and next prime 7, the quotient is 29 / 6 = 4, which is then raised to 6.
void SlotValues::set_factor_bound(const SearchState &s, unsigned a) {
  mpz_t numerator, denominator;
  mpz_inits(numerator, denominator, nullptr);
  mpz_mul_2exp(numerator, product[a], 1);
  mpz_sub_u64(numerator, numerator, s.abundance_bound + 1);
  mpz_mul_2exp(denominator, product[a], 1);
  mpz_sub(denominator, denominator, sigma[a]);
  mpz_tdiv_q(factor_bound[a], numerator, denominator);
  if (mpz_cmp_u64(factor_bound[a], s.next_prime[a] - 1) < 0) u64_to_mpz(factor_bound[a], s.next_prime[a] - 1);
  mpz_clears(numerator, denominator, nullptr);
}

bool SlotValues::room_exceeds_sector(unsigned a) const {
  mpz_mul(square_, factor_bound[a], factor_bound[a]);
  mpz_mul_u64(square_, square_, SECTOR_FACTOR);
  return mpz_cmp(room[a], square_) > 0;
}

unsigned first_slot_below_its_bound(const SearchState &s) {
  const SlotValues v(s);
  // Slot 1 is left out because factor_bound[0] stays 0 and no prime lies below that. A prime equal
  // to its bound passes.
  for (uint32_t i = 2; i < s.slotptr; ++i)
    if (mpz_cmp_u64(v.factor_bound[i - 1], s.prime[i]) > 0) return i;
  return 0;
}
