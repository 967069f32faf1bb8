// The candidate's bounded divisor list without building it. For n = m p^e
// (m the prefix product of slots 1..slotptr-1, p the last slot's prime) the
// divisors of n up to y are the divisors d of m with p^k d <= y, k = 0..e,
// so how many there are, their sum and the largest of them come from binary
// searches in m's cached ascending divisor list and its running sums. The
// semiperfect search needs nothing else: it asks these three things of a few
// bounds per candidate, where a built list costs a merge of all entries.
#pragma once

#include <cstdint>

#include "state/search_state.h"
#include "weird/prefix_divisors.h"

class DivisorView {
 public:
  // The view of the divisors of m p^e up to cap (1 <= cap < 2^64).
  DivisorView(const PrefixDivisors &m, uint64_t p, uint32_t e, uint64_t cap)
      : values_(m.values), sums_(m.sums), below_(m.below), p_(p), e_(e), cap_(cap) {}

  template <typename Sum>
  struct BelowIn {
    uint64_t count;    // divisors <= y
    Sum sum;           // their sum
    uint64_t largest;  // the largest of them
  };
  typedef BelowIn<U128> Below;

  // The divisors of m p^e up to y, for 1 <= y <= cap. With Sum = uint64_t
  // the sum is taken modulo 2^64: exact when the sum up to cap fits.
  template <typename Sum = U128>
  BelowIn<Sum> at_most(uint64_t y) const {
    // k = 0: the divisors of m themselves.
    uint32_t pos = count_at_most(y);
    BelowIn<Sum> b{pos, static_cast<Sum>(sums_[pos - 1]), values_[pos - 1]};
    uint64_t t = y;  // floor(y / p^k)
    uint64_t w = 1;  // p^k
    for (uint32_t k = 1; k <= e_; ++k) {
      // Most queries of the search ask below p: no multiple of p is in reach.
      if (t < p_) break;
      t /= p_;
      w *= p_;
      pos = count_at_most(t);
      b.count += pos;
      b.sum += static_cast<Sum>(w) * static_cast<Sum>(sums_[pos - 1]);
      const uint64_t d = w * values_[pos - 1];
      if (d > b.largest) b.largest = d;
    }
    return b;
  }

  uint64_t cap() const { return cap_; }

 private:
  // How many values are <= t, for t >= 1: all those of shorter bit length,
  // and a binary search among those of t's bit length. Branch-free: the
  // comparisons are unpredictable.
  uint32_t count_at_most(uint64_t t) const {
    const int bits = 64 - __builtin_clzll(t);
    const uint32_t first = below_[bits - 1];
    uint32_t n = below_[bits] - first;
    if (n == 0) return first;
    const uint64_t *base = values_ + first;
    while (n > 1) {
      const uint32_t half = n / 2;
      base = base[half] <= t ? base + half : base;
      n -= half;
    }
    return static_cast<uint32_t>(base - values_) + (*base <= t);
  }

  const uint64_t *values_;
  const U128 *sums_;
  const uint32_t *below_;
  uint64_t p_;
  uint32_t e_;
  uint64_t cap_;
};
