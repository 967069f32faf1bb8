// The search state's big integers, their start-up values, and the values
// derived from them.
#include "state/search_state.h"

SearchState::SearchState() {
  for (unsigned i = 0; i < SLOT_COUNT; ++i) {
    mpz_init(room[i]);
    mpz_init(sigma[i]);
    mpz_init(product[i]);
    mpz_init(factor_bound[i]);
  }
  mpz_init(upperbound);
  mpz_init(lowerbound);
  reset();
}

SearchState::~SearchState() {
  for (unsigned i = 0; i < SLOT_COUNT; ++i) {
    mpz_clear(room[i]);
    mpz_clear(sigma[i]);
    mpz_clear(product[i]);
    mpz_clear(factor_bound[i]);
  }
  mpz_clear(upperbound);
  mpz_clear(lowerbound);
}

void SearchState::reset() {
  for (unsigned i = 0; i < SLOT_COUNT; ++i) {
    position[i] = 0;
    exponent[i] = 0;
    prime[i] = 0;
    next_prime[i] = 0;
    mpz_set_ui(room[i], 0);
    mpz_set_ui(sigma[i], 0);
    mpz_set_ui(product[i], 0);
    mpz_set_ui(factor_bound[i], 0);
  }
  slotptr = 1;
  mpz_set_ui(sigma[0], 1);
  mpz_set_ui(product[0], 1);
  next_prime[0] = 3;
  mpz_set_ui(upperbound, 0);
  mpz_set_ui(lowerbound, 0);
  excess_bound = DEFAULT_EXCESS_BOUND;
  inp_sec_num = 0;
  sec_num = 0;
  resume_take_back = false;
  p_cnt = 0;
  work = Tally();
  prime_steps = Tally();
  checksum = 0;
}

void set_factor_bound(SearchState &s, unsigned a) {
  mpz_t numerator, denominator;
  mpz_inits(numerator, denominator, nullptr);
  mpz_mul_2exp(numerator, s.product[a], 1);
  mpz_sub_u64(numerator, numerator, s.excess_bound + 1);
  mpz_mul_2exp(denominator, s.product[a], 1);
  mpz_sub(denominator, denominator, s.sigma[a]);
  mpz_tdiv_q(s.factor_bound[a], numerator, denominator);
  if (mpz_cmp_u64(s.factor_bound[a], s.next_prime[a] - 1) < 0) u64_to_mpz(s.factor_bound[a], s.next_prime[a] - 1);
  mpz_clears(numerator, denominator, nullptr);
}

namespace {
double clamp01(double x) {
  if (x > 1.0) return 1.0;
  if (x < 0.0) return 0.0;
  return x;
}
}  // namespace

double progress_fraction(const SearchState &s) {
  // A work unit without sectors has no sector share at all.
  double sectors = 0.0;
  if (s.inp_sec_num != 0) sectors = 1.0 - static_cast<double>(s.sec_num) / static_cast<double>(s.inp_sec_num);
  const double cap = static_cast<double>(WORK_CAP);
  const double shares[] = {clamp01(sectors), clamp01(static_cast<double>(s.work.total) / cap),
                           clamp01(static_cast<double>(s.prime_steps.total) / cap)};
  double f = shares[0];
  for (double x : shares)
    if (x > f) f = x;
  return f;
}
