// Hand-made candidates in the slots of the search state.
#include "support/candidates.h"

#include <algorithm>

#include <gmp.h>

#include "base/prime_power.h"
#include "primes/prime_table.h"
#include "support/fixture.h"
#include "weird/semiperfect.h"

// Builds candidates from given prime powers in the shared search state S and runs the weirdness
// test on them. load_candidate fills the slots and `loaded`, set_abundance can then replace the
// abundance alone, and check_loaded passes on whatever was set last, so a load has to come first.
// Products are formed in GMP and narrowed to 128 bits only at the end.
Candidate loaded{0, 0};

namespace {
// Through the decimal string, independent of the conversions under test.
U128 held_at_128_bits(mpz_srcptr x) {
  // A value needing more than 128 bits becomes 2^128 - 1, so the digit loop below cannot wrap.
  if (mpz_sizeinbase(x, 2) > 128) return ~static_cast<U128>(0);
  char *s = mpz_get_str(nullptr, 10, x);
  U128 v = 0;
  for (char *c = s; *c; ++c) v = v * 10 + static_cast<unsigned>(*c - '0');
  void (*freefunc)(void *, size_t);
  // Given a null buffer, GMP allocated the string itself, so its own free function must release
  // it, with the size including the terminating zero.
  mp_get_memory_functions(nullptr, nullptr, &freefunc);
  freefunc(s, std::char_traits<char>::length(s) + 1);
  return v;
}
}  // namespace

uint64_t position_of(uint64_t p) {
  return static_cast<uint64_t>(std::lower_bound(primes.begin(), primes.end(), p) - primes.begin());
}

void load_candidate(const std::vector<PrimePower> &f) {
  mpz_t pe, sig, n, sigma;
  mpz_inits(pe, sig, n, sigma, nullptr);
  mpz_set_ui(n, 1);
  mpz_set_ui(sigma, 1);
  uint32_t s = 0;
  for (const PrimePower &pp : f) {
    ++s;
    S.prime[s] = pp.p;
    S.exponent[s] = pp.e;
    S.ordinal[s] = position_of(pp.p);
    prime_power(pe, sig, pp.p, pp.e);
    mpz_mul(n, n, pe);
    mpz_mul(sigma, sigma, sig);
  }
  S.slotptr = s;
  loaded.n = held_at_128_bits(n);
  // For 3^3 * 5 * 7 = 945, sigma is 40 * 6 * 8 = 1920, which leaves 1920 - 1890 = 30.
  mpz_submul_ui(sigma, n, 2);
  loaded.abundance = held_at_128_bits(sigma);
  mpz_clears(pe, sig, n, sigma, nullptr);
}

void set_abundance(const std::string &decimal) {
  mpz_t a;
  mpz_init_set_str(a, decimal.c_str(), 10);
  loaded.abundance = held_at_128_bits(a);
  mpz_clear(a);
}

void check_loaded() { check_weird(S, loaded.n, loaded.abundance); }

std::string decimal(U128 n) {
  if (n == 0) return "0";
  std::string s;
  for (; n != 0; n /= 10) s.push_back(static_cast<char>('0' + static_cast<int>(n % 10)));
  std::reverse(s.begin(), s.end());
  return s;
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
  // Factors found are divided out of n, so a rest above 1 is a single prime: 12 gives 2^2, then 3
  // is left.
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
