// Segmented sieve of the odd numbers for the prime table.
#include "primes/prime_sieve.h"

#include <algorithm>

#include "primes/prime_table.h"

namespace {
// One bit per odd number. The multiples of 3, 5, 7 and 11 repeat every 1155
// odd numbers; a segment of 64 such periods (1155 words, 9 KiB, at home in
// the first-level cache) starts every time at the same phase, so it begins
// as a copy of one fixed pattern and only the primes from 13 on are sieved.
constexpr uint64_t WHEEL = 3 * 5 * 7 * 11;
constexpr uint64_t SEGMENT_WORDS = WHEEL;
constexpr uint64_t SEGMENT_BITS = 64 * SEGMENT_WORDS;
}  // namespace

PrimeSieve::PrimeSieve() : pattern_(SEGMENT_WORDS, 0), segment_(SEGMENT_WORDS) {
  // Sieving primes: the odd primes up to sqrt(86,028,121) = 9275.05.
  size_t root = 1;
  while ((root + 1) * (root + 1) <= TABLE_LAST_PRIME) ++root;
  std::vector<uint8_t> small(root + 1, 1);
  for (size_t i = 3; i <= root; i += 2) {
    if (!small[i]) continue;
    if (i > 11) sievers_.push_back(static_cast<uint32_t>(i));
    for (size_t m = i * i; m <= root; m += 2 * i) small[m] = 0;
  }
  // Bit t of a segment starting at the odd number low stands for low + 2t;
  // odd multiples of p lie p bits apart.
  for (const uint32_t p : sievers_) next_bit_.push_back((uint64_t(p) * p - 3) / 2);
  for (size_t t = 0; t < SEGMENT_BITS; ++t) {
    const uint64_t n = 3 + 2 * t;
    if (n % 3 && n % 5 && n % 7 && n % 11) pattern_[t >> 6] |= uint64_t(1) << (t & 63);
  }
}

uint64_t PrimeSieve::next_segment(uint32_t *out, uint64_t room) {
  uint64_t written = 0;
  if (low_ == 3 && room > 0) out[written++] = 2;
  std::copy(pattern_.begin(), pattern_.end(), segment_.begin());
  uint64_t *w = segment_.data();
  if (low_ == 3) w[0] |= 0x17;  // 3, 5, 7 and 11 themselves (bits 0, 1, 2, 4)
  for (size_t s = 0; s < sievers_.size(); ++s) {
    const uint64_t p = sievers_[s];
    uint64_t b = next_bit_[s];
    for (; b < SEGMENT_BITS; b += p) w[b >> 6] &= ~(uint64_t(1) << (b & 63));
    next_bit_[s] = b - SEGMENT_BITS;
  }
  for (uint64_t k = 0; k < SEGMENT_WORDS && written < room; ++k) {
    uint64_t bits = w[k];
    while (bits != 0 && written < room) {
      out[written++] = static_cast<uint32_t>(low_ + 2 * (64 * k + static_cast<uint64_t>(__builtin_ctzll(bits))));
      bits &= bits - 1;
    }
  }
  low_ += 2 * SEGMENT_BITS;
  return written;
}
