// Applying a checked state file to the search state.
#include "base/prime_power.h"
#include "primes/prime_table.h"
#include "state/state_file.h"

void load_state(SearchState &s, const StoredState &st, bool count_steps) {
  mpz_set(s.upperbound, st.upper);
  mpz_set(s.lowerbound, st.lower);
  mpz_set(s.room[0], s.upperbound);
  s.excess_bound = st.excess;
  s.slotptr = st.slots;
  s.p_cnt = st.p_cnt;
  s.work = {st.workpoint, st.workpoint % WP_MODULUS};
  s.prime_steps = {st.primepoint, st.primepoint % PP_MODULUS};
  s.checksum = st.checksum;
  s.sec_num = st.sec_num;

  mpz_t power, divisor_sum;
  mpz_inits(power, divisor_sum, nullptr);
  for (uint32_t i = 1; i < s.slotptr; ++i) {
    s.position[i] = st.slot[i].position;
    s.exponent[i] = st.slot[i].exponent;
    s.prime[i] = st.slot[i].prime;
    prime_power(power, divisor_sum, s.prime[i], s.exponent[i]);
    mpz_tdiv_q(s.room[i], s.room[i - 1], power);
    mpz_mul(s.sigma[i], s.sigma[i - 1], divisor_sum);
    mpz_mul(s.product[i], s.product[i - 1], power);
    s.next_prime[i] = next_prime_after(s.prime[i], s.position[i], s.prime_steps);
    set_factor_bound(s, i);
  }
  mpz_clears(power, divisor_sum, nullptr);
  if (!count_steps) s.prime_steps = {st.primepoint, st.primepoint % PP_MODULUS};
}
