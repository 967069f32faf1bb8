// Prime table: an odd-only segmented sieve fills the table at start-up; bound
// lookups go through the 1000-entry index to one block of 5000 primes.
#include "primes/prime_table.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "primes/prime_scan.h"
#include "state/search_state.h"

namespace {
constexpr uint64_t BLOCK = 5000;
constexpr uint64_t SEGMENT_BYTES = 32768;  // one byte per odd number: fits the L1 cache
}  // namespace

void primeSieve() {
  // Sieving primes: the odd primes up to sqrt(86,028,121) = 9275.05.
  const uint64_t limit = TABLE_LAST_PRIME;
  uint64_t root = 1;
  while ((root + 1) * (root + 1) <= limit) ++root;
  std::vector<uint8_t> small(root + 1, 1);
  std::vector<uint64_t> sievers;
  for (uint64_t i = 3; i <= root; i += 2) {
    if (!small[i]) continue;
    sievers.push_back(i);
    for (uint64_t m = i * i; m <= root; m += 2 * i) small[m] = 0;
  }

  uint64_t out = 0;
  primes[out++] = 2;
  // Segment k covers the odd numbers low, low+2, ..., byte t standing for low+2t.
  std::vector<uint8_t> seg(SEGMENT_BYTES);
  std::vector<uint64_t> next_multiple(sievers.size());
  for (size_t s = 0; s < sievers.size(); ++s) next_multiple[s] = sievers[s] * sievers[s];
  for (uint64_t low = 3; low <= limit && out < TABLE_PRIME_COUNT; low += 2 * SEGMENT_BYTES) {
    const uint64_t high = std::min(limit, low + 2 * (SEGMENT_BYTES - 1));  // last odd number covered
    std::memset(seg.data(), 1, SEGMENT_BYTES);
    for (size_t s = 0; s < sievers.size(); ++s) {
      const uint64_t p = sievers[s];
      uint64_t m = next_multiple[s];
      for (; m <= high; m += 2 * p) seg[(m - low) / 2] = 0;
      next_multiple[s] = m;
    }
    for (uint64_t n = low; n <= high && out < TABLE_PRIME_COUNT; n += 2)
      if (seg[(n - low) / 2]) primes[out++] = n;
  }
  for (uint64_t k = 0; k < PRIMESEG_COUNT; ++k) primeseg[k] = primes[BLOCK * k + BLOCK - 1];
}

uint64_t tablePrimeAtLeast(uint64_t m) {
  count_prime_steps(1);
  const uint64_t v = m - 1;
  // Upper-bound search over the block ends, then inside the block found.
  const uint64_t k = std::upper_bound(primeseg.begin(), primeseg.end(), v) - primeseg.begin();
  const auto first = primes.begin() + BLOCK * k;
  return std::upper_bound(first, first + BLOCK, v) - primes.begin();
}

uint64_t nextTablePrime(uint64_t p, uint64_t j) {
  if (j < prime_cnt - 1) {
    count_prime_steps(1);
    return primes[j + 1];
  }
  return scanPrimeFrom(p + 2);
}
