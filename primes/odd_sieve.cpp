// Window sieve over the odd numbers.
#include "primes/odd_sieve.h"

#include "primes/prime_table.h"

void sieve_odd_window(uint64_t base, uint64_t count, uint64_t limit, uint64_t *bits) {
  const uint64_t words = (count + 63) / 64;
  for (uint64_t w = 0; w < words; ++w) bits[w] = ~uint64_t(0);
  if (count % 64) bits[words - 1] = (uint64_t(1) << (count % 64)) - 1;
  const uint64_t last = base + 2 * (count - 1);
  // Filled past the limit, so that the loop below meets a prime above it.
  fill_prime_table_through(limit + 1);
  for (size_t k = 1; k < TABLE_PRIME_COUNT; ++k) {
    const uint64_t p = primes[k];
    if (p > limit) break;
    // The first odd multiple of p in the window that is not p itself.
    uint64_t m = base % p == 0 ? base : base + (p - base % p);
    if (m % 2 == 0) m += p;
    if (m == p) m += 2 * p;
    if (m > last) {
      if (p > last / p) break;  // no composite of the window has a factor this large
      continue;
    }
    for (uint64_t t = (m - base) / 2; t < count; t += p) bits[t >> 6] &= ~(uint64_t(1) << (t & 63));
  }
}
