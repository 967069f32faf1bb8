// Prime table: an odd-only segmented bit sieve fills the table at start-up; bound
// lookups go through the 1000-entry index to one block of 5000 primes.
#include "primes/prime_table.h"

#include <algorithm>
#include <new>
#include <vector>

#include "primes/prime_scan.h"

namespace {
bool table_missing = false;  // constant-initialised, so set before the tables below

template <typename T>
std::vector<T> make_table(size_t n) {
  try {
    return std::vector<T>(n);
  } catch (const std::bad_alloc &) {
    table_missing = true;
    return std::vector<T>();
  }
}

constexpr uint64_t BLOCK = 5000;
// One bit per odd number. The multiples of 3, 5, 7 and 11 repeat every 1155
// odd numbers; a segment of 64 such periods (1155 words, 9 KiB, at home in
// the first-level cache and small beside the table) starts every time at the
// same phase, so it begins as a copy of one fixed pattern and only the primes
// from 13 on are sieved.
constexpr uint64_t WHEEL = 3 * 5 * 7 * 11;
constexpr uint64_t SEGMENT_WORDS = WHEEL;
constexpr uint64_t SEGMENT_BITS = 64 * SEGMENT_WORDS;
}  // namespace

// Created before the entry point runs, in this order.
std::vector<uint32_t> primes = make_table<uint32_t>(TABLE_PRIME_COUNT);
std::vector<uint64_t> primeseg = make_table<uint64_t>(PRIMESEG_COUNT);

bool prime_table_missing() { return table_missing; }

void fill_prime_table() {
  // Sieving primes: the odd primes up to sqrt(86,028,121) = 9275.05.
  const uint64_t limit = TABLE_LAST_PRIME;
  uint64_t root = 1;
  while ((root + 1) * (root + 1) <= limit) ++root;
  std::vector<uint8_t> small(root + 1, 1);
  std::vector<uint32_t> sievers;
  for (uint64_t i = 3; i <= root; i += 2) {
    if (!small[i]) continue;
    if (i > 11) sievers.push_back(static_cast<uint32_t>(i));
    for (uint64_t m = i * i; m <= root; m += 2 * i) small[m] = 0;
  }

  // Bit t of a segment starting at the odd number low stands for low + 2t;
  // odd multiples of p lie p bits apart.
  std::vector<uint64_t> pattern(SEGMENT_WORDS, 0);
  for (uint64_t t = 0; t < SEGMENT_BITS; ++t) {
    const uint64_t n = 3 + 2 * t;
    if (n % 3 && n % 5 && n % 7 && n % 11) pattern[t >> 6] |= uint64_t(1) << (t & 63);
  }

  uint64_t out = 0;
  primes[out++] = 2;
  std::vector<uint64_t> seg(SEGMENT_WORDS);
  std::vector<uint64_t> next_bit(sievers.size());
  for (size_t s = 0; s < sievers.size(); ++s) next_bit[s] = (uint64_t(sievers[s]) * sievers[s] - 3) / 2;
  for (uint64_t low = 3; out < TABLE_PRIME_COUNT; low += 2 * SEGMENT_BITS) {
    std::copy(pattern.begin(), pattern.end(), seg.begin());
    uint64_t *w = seg.data();
    if (low == 3) w[0] |= 0x17;  // 3, 5, 7 and 11 themselves (bits 0, 1, 2, 4)
    for (size_t s = 0; s < sievers.size(); ++s) {
      const uint64_t p = sievers[s];
      uint64_t b = next_bit[s];
      for (; b < SEGMENT_BITS; b += p) w[b >> 6] &= ~(uint64_t(1) << (b & 63));
      next_bit[s] = b - SEGMENT_BITS;
    }
    for (uint64_t k = 0; k < SEGMENT_WORDS && out < TABLE_PRIME_COUNT; ++k) {
      uint64_t bits = w[k];
      while (bits != 0 && out < TABLE_PRIME_COUNT) {
        primes[out++] = static_cast<uint32_t>(low + 2 * (64 * k + static_cast<uint64_t>(__builtin_ctzll(bits))));
        bits &= bits - 1;
      }
    }
  }
  for (uint64_t k = 0; k < PRIMESEG_COUNT; ++k) primeseg[k] = primes[BLOCK * k + BLOCK - 1];
}

uint64_t table_position_at_least(uint64_t m, Tally &prime_steps) {
  prime_steps.add(1);
  const uint64_t v = m - 1;
  // Upper-bound search over the block ends, then inside the block found.
  const uint64_t k = std::upper_bound(primeseg.begin(), primeseg.end(), v) - primeseg.begin();
  const auto first = primes.begin() + BLOCK * k;
  return std::upper_bound(first, first + BLOCK, v) - primes.begin();
}

uint64_t next_prime_after(uint64_t p, uint64_t j, Tally &prime_steps) {
  if (j < TABLE_PRIME_COUNT - 1) {
    prime_steps.add(1);
    return primes[j + 1];
  }
  return scan_prime_from(p + 2, prime_steps);
}
