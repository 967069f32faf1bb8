// Hand-made candidates in the slots of the search state.
#include "support/candidates.h"

#include <algorithm>

#include <gmp.h>

#include "base/prime_power.h"
#include "primes/prime_table.h"
#include "support/fixture.h"

uint64_t position_of(uint64_t p) {
  return static_cast<uint64_t>(std::lower_bound(primes.begin(), primes.end(), p) - primes.begin());
}

void load_candidate(const std::vector<PrimePower> &f) {
  mpz_t pe, sig;
  mpz_inits(pe, sig, nullptr);
  uint32_t s = 0;
  for (const PrimePower &pp : f) {
    ++s;
    S.prime[s] = pp.p;
    S.exponent[s] = pp.e;
    S.position[s] = position_of(pp.p);
    prime_power(pe, sig, pp.p, pp.e);
    mpz_mul(S.product[s], S.product[s - 1], pe);
    mpz_mul(S.sigma[s], S.sigma[s - 1], sig);
  }
  S.slotptr = s;
  mpz_clears(pe, sig, nullptr);
}

std::vector<PrimePower> factorize(uint64_t n) {
  std::vector<PrimePower> f;
  for (uint64_t p = 2; p * p <= n; ++p) {
    if (n % p != 0) continue;
    uint32_t e = 0;
    while (n % p == 0) {
      n /= p;
      ++e;
    }
    f.push_back({p, e});
  }
  if (n > 1) f.push_back({n, 1});
  return f;
}

std::vector<PrimePower> odd_primes(unsigned k) {
  std::vector<PrimePower> f;
  for (uint64_t p = 3; f.size() < k; p += 2) {
    bool prime = true;
    for (uint64_t d = 3; d * d <= p; d += 2)
      if (p % d == 0) prime = false;
    if (prime) f.push_back({p, 1});
  }
  return f;
}
