// Trial division, probable-prime test, perfect powers and Pollard-Brent rho.
#include "tools/verify/factoring.h"

#include <algorithm>

#include "tools/verify/big_int.h"
#include "tools/verify/claimed_number.h"

namespace {

// GMP runs Baillie-PSW and then (reps - 24) Miller-Rabin rounds with bases of its own.
constexpr int PRIME_TEST_REPS = 40;
// Values whose primality GMP's test decides with proof (its Baillie-PSW bound).
constexpr U128 PROVEN_BELOW = static_cast<U128>(31) << 46;
// Products of differences gathered before one gcd in Brent's loop.
constexpr uint64_t RHO_BATCH = 128;
// A step of rho (a multiplication and a division of big integers) counts as
// this many steps of the budget, so that its clock is looked at every few
// milliseconds.
constexpr uint64_t RHO_STEP_COST = 16;

const std::vector<uint32_t> &small_primes() {
  static const std::vector<uint32_t> primes = [] {
    std::vector<bool> composite(TRIAL_LIMIT, false);
    std::vector<uint32_t> found;
    for (uint32_t k = 2; k < TRIAL_LIMIT; ++k) {
      if (composite[k]) continue;
      found.push_back(k);
      for (uint64_t m = static_cast<uint64_t>(k) * k; m < TRIAL_LIMIT; m += k) composite[m] = true;
    }
    return found;
  }();
  return primes;
}

template <typename V, typename P>
unsigned divide_out(V &c, P p) {
  unsigned e = 0;
  while (c % p == 0) {
    c /= p;
    ++e;
  }
  return e;
}

// Divides out every prime below TRIAL_LIMIT; true when what is left of c is
// 1 or a prime (all its prime factors being at least TRIAL_LIMIT, that is
// when it is below TRIAL_LIMIT^2).
bool trial_divide(U128 &c, std::vector<PrimeFactor> &factors) {
  for (uint32_t p : small_primes()) {
    if (static_cast<U128>(p) * p > c) return true;
    unsigned e;
    if (c <= UINT64_MAX) {
      uint64_t c64 = static_cast<uint64_t>(c);
      e = divide_out(c64, p);
      c = c64;
    } else {
      e = divide_out(c, p);
    }
    if (e > 0) factors.push_back({p, e});
  }
  return c < static_cast<U128>(TRIAL_LIMIT) * TRIAL_LIMIT;
}

// y = y^2 + c mod x.
void rho_step(mpz_t y, unsigned long c, const mpz_t x) {
  mpz_mul(y, y, y);
  mpz_add_ui(y, y, c);
  mpz_mod(y, y, x);
}

// A proper factor of the odd composite x, which is no perfect power, by
// Pollard's rho with Brent's cycle finding; false when the budget ran out.
bool rho_factor(const mpz_t x, mpz_t factor, Budget &budget, uint64_t &steps) {
  BigInt y, ys, xx, q, d;
  for (unsigned long c = 1;; ++c) {
    mpz_set_ui(y.z, 2);
    mpz_set_ui(q.z, 1);
    mpz_set_ui(factor, 1);
    for (uint64_t r = 1; mpz_cmp_ui(factor, 1) == 0; r *= 2) {
      mpz_set(xx.z, y.z);
      for (uint64_t i = 0; i < r; ++i) rho_step(y.z, c, x);
      steps += r;
      if (!budget.spend(r * RHO_STEP_COST)) return false;
      for (uint64_t k = 0; k < r && mpz_cmp_ui(factor, 1) == 0; k += RHO_BATCH) {
        mpz_set(ys.z, y.z);
        const uint64_t batch = std::min(RHO_BATCH, r - k);
        for (uint64_t i = 0; i < batch; ++i) {
          rho_step(y.z, c, x);
          mpz_sub(d.z, xx.z, y.z);
          mpz_mul(q.z, q.z, d.z);
          mpz_mod(q.z, q.z, x);
        }
        mpz_gcd(factor, q.z, x);
        steps += batch;
        if (!budget.spend(batch * RHO_STEP_COST)) return false;
      }
    }
    if (mpz_cmp(factor, x) == 0) {
      // The batch overshot: step again one difference at a time.
      do {
        rho_step(ys.z, c, x);
        mpz_sub(d.z, xx.z, ys.z);
        mpz_gcd(factor, d.z, x);
        ++steps;
        if (!budget.spend(RHO_STEP_COST)) return false;
      } while (mpz_cmp_ui(factor, 1) == 0);
    }
    if (mpz_cmp(factor, x) != 0) return true;
    // This polynomial met both cycles at once: try the next.
  }
}

// Splits c (no prime factor below TRIAL_LIMIT) into primes, as far as the
// budget allows; what could not be split is multiplied into `left`.
void split(U128 c, Factoring &f, U128 &left, Budget &budget) {
  std::vector<U128> pending{c};
  BigInt x, factor, root;
  while (!pending.empty()) {
    const U128 v = pending.back();
    pending.pop_back();
    u128_to_mpz(x.z, v);
    const int verdict = mpz_probab_prime_p(x.z, PRIME_TEST_REPS);
    if (verdict != 0) {
      f.factors.push_back({v, 1});
      if (verdict != 2 && v >= PROVEN_BELOW) f.probable = true;
      continue;
    }
    bool power = false;
    for (unsigned k = 2; k <= 7 && !power; ++k) {
      if (mpz_root(root.z, x.z, k) == 0) continue;
      power = true;
      for (unsigned j = 0; j < k; ++j) pending.push_back(mpz_to_u128(root.z));
    }
    if (power) continue;
    if (!rho_factor(x.z, factor.z, budget, f.rho_steps)) {
      left *= v;
      continue;
    }
    const U128 d = mpz_to_u128(factor.z);
    pending.push_back(d);
    pending.push_back(v / d);
  }
}

}  // namespace

bool is_probable_prime(U128 v) {
  BigInt x(v);
  return mpz_probab_prime_p(x.z, PRIME_TEST_REPS) != 0;
}

Factoring factor(U128 n, Budget &budget) {
  Factoring f;
  U128 c = n;
  const bool prime_left = trial_divide(c, f.factors);
  if (c == 1) return f;
  if (prime_left) {
    f.factors.push_back({c, 1});
    return f;
  }
  U128 left = 1;
  split(c, f, left, budget);
  // A part left unsplit may still hold a prime split off elsewhere (as in
  // p^2 q split into p and p q): taken out, the cofactor is prime to the
  // factors, so that divisor sums multiply.
  for (PrimeFactor &pf : f.factors) pf.exponent += divide_out(left, pf.prime);
  f.cofactor = left;
  std::sort(f.factors.begin(), f.factors.end(),
            [](const PrimeFactor &a, const PrimeFactor &b) { return a.prime < b.prime; });
  std::vector<PrimeFactor> merged;
  for (const PrimeFactor &pf : f.factors) {
    if (!merged.empty() && merged.back().prime == pf.prime)
      merged.back().exponent += pf.exponent;
    else
      merged.push_back(pf);
  }
  f.factors = merged;
  return f;
}

std::string factors_text(const std::vector<PrimeFactor> &factors) {
  std::string s;
  for (const PrimeFactor &pf : factors) {
    if (!s.empty()) s += "*";
    s += decimal(pf.prime);
    if (pf.exponent > 1) s += "^" + std::to_string(pf.exponent);
  }
  return s.empty() ? "1" : s;
}
