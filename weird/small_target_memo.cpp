// The memo of small targets: its check of the prefix's small divisors.
#include "weird/small_target_memo.h"

#include <algorithm>

bool SmallTargetMemo::use_prefix(const PrefixDivisors &m) {
  if (m.stamp == stamp_) return usable_;
  stamp_ = m.stamp;
  // The divisors below 2^TARGET_BITS: all those of bit length at most TARGET_BITS.
  const uint32_t count = m.below[TARGET_BITS];
  usable_ = count <= MAX_SMALL_DIVISORS;
  if (!usable_) return false;
  // Nothing held yet compares as no small divisors, with nothing recorded.
  if (count != small_count_ || !std::equal(m.values, m.values + count, small_)) {
    std::copy(m.values, m.values + count, small_);
    small_count_ = count;
    for (uint32_t k = 0; k < recorded_count_; ++k) entries_[recorded_[k]] = 0;
    recorded_count_ = 0;
  }
  return true;
}
