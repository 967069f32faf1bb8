// Divisor lists by sorted merges, and exact divisor sums in GMP integers.
#include "tools/verify/divisor_list.h"

#include <queue>

#include "tools/verify/big_int.h"

// Works from distinct primes with their exponents: counts the divisors, lists them in order with
// their ratios and computes exact sums. abundance_sign chains factors_of and divisor_sum to
// compare sigma(m) with 2m in GMP integers, where neither can overflow. The count is held against
// the cap after each factor, before it can grow further.
uint64_t divisor_count(const std::vector<PrimeFactor> &factors, uint64_t cap) {
  uint64_t count = 1;
  for (const PrimeFactor &pf : factors) {
    count *= pf.exponent + 1;
    if (count > cap) return cap + 1;
  }
  return count;
}

bool all_divisors(const std::vector<PrimeFactor> &factors, Budget &budget, std::vector<Divisor> &list) {
  std::vector<Divisor> next;
  list.assign(1, {1, 1.0});
  for (const PrimeFactor &pf : factors) {
    // Run k (0..e) is the list times p^k, its ratios times sigma(p^k)/p^k;
    // a heap of run heads merges them in order.
    std::vector<U128> power{1};
    std::vector<double> factor{1.0};
    for (unsigned k = 1; k <= pf.exponent; ++k) {
      power.push_back(power.back() * pf.prime);
      // The sum 1 + 1/p + ... + 1/p^k equals sigma(p^k)/p^k: for p = 2 and k = 2 it is 1.75, or
      // 7/4.
      factor.push_back(factor.back() + 1.0 / static_cast<double>(power.back()));
    }
    struct Head {
      U128 value;
      unsigned run;
      size_t at;
      bool operator>(const Head &o) const { return value > o.value; }
    };
    std::priority_queue<Head, std::vector<Head>, std::greater<Head>> heads;
    for (unsigned k = 0; k <= pf.exponent; ++k) heads.push({power[k], k, 0});
    next.clear();
    next.reserve(list.size() * (pf.exponent + 1));
    while (!heads.empty()) {
      Head h = heads.top();
      heads.pop();
      next.push_back({h.value, list[h.at].ratio * factor[h.run]});
      // The run just used puts its next multiple back into the heap. For 12, the list 1 2 4 and
      // its triple 3 6 12 merge into 1 2 3 4 6 12.
      if (++h.at < list.size()) {
        h.value = list[h.at].value * power[h.run];
        heads.push(h);
      }
    }
    list.swap(next);
    if (!budget.spend(list.size())) {
      list.clear();
      return false;
    }
  }
  return true;
}

void divisor_sum(const std::vector<PrimeFactor> &factors, mpz_t sigma) {
  BigInt term, p;
  mpz_set_ui(sigma, 1);
  for (const PrimeFactor &pf : factors) {
    // 1 + p + ... + p^e
    u128_to_mpz(p.z, pf.prime);
    mpz_set_ui(term.z, 1);
    for (unsigned k = 0; k < pf.exponent; ++k) {
      // With p = 3 and e = 2 the term goes 1, 4, 13, which is 1 + 3 + 9.
      mpz_mul(term.z, term.z, p.z);
      mpz_add_ui(term.z, term.z, 1);
    }
    mpz_mul(sigma, sigma, term.z);
  }
}

std::vector<PrimeFactor> factors_of(U128 m, const std::vector<PrimeFactor> &factors) {
  std::vector<PrimeFactor> own;
  for (const PrimeFactor &pf : factors) {
    unsigned e = 0;
    // m must not be 0, which every prime divides without end.
    while (m % pf.prime == 0) {
      m /= pf.prime;
      ++e;
    }
    if (e > 0) own.push_back({pf.prime, e});
  }
  return own;
}

int abundance_sign(U128 m, const std::vector<PrimeFactor> &factors) {
  BigInt sigma, twice(m);
  divisor_sum(factors_of(m, factors), sigma.z);
  mpz_mul_2exp(twice.z, twice.z, 1);
  // For m = 12 this compares 28 with 24, so the result is positive.
  return mpz_cmp(sigma.z, twice.z);
}
