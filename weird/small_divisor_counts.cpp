// The table of small divisor counts: its refill when the prefix's small
// divisors change.
#include "weird/small_divisor_counts.h"

#include <algorithm>

void SmallDivisorCounts::fill(const PrefixDivisors &m) {
  // The divisors below 2^10 = LIMIT: all those of bit length at most 10.
  static_assert(LIMIT == 1u << 10, "the bit-length index finds the divisors below LIMIT");
  const uint32_t count = m.below[10];
  if (count == small_count_ && std::equal(m.values, m.values + count, small_)) return;
  std::copy(m.values, m.values + count, small_);
  small_count_ = count;
  // counts_[t] = k for t from the k-th divisor up to the one before the next.
  counts_[0] = 0;
  for (uint32_t k = 0; k < count; ++k) {
    const uint64_t next = k + 1 < count ? m.values[k + 1] : LIMIT;
    std::fill(counts_ + m.values[k], counts_ + next, static_cast<uint16_t>(k + 1));
  }
}
