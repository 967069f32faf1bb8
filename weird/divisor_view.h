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
  // The view of the divisors of m p^e up to cap (1 <= cap < 2^64); with
  // `small`, the counts of m's divisors up to every t below small_limit
  // (SmallDivisorCounts), so that those need no search.
  DivisorView(const PrefixDivisors &m, uint64_t p, uint32_t e, uint64_t cap, const uint16_t *small = nullptr,
              uint64_t small_limit = 0)
      : values_(m.values),
        sums_(m.sums),
        fine_(m.fine),
        small_(small),
        small_limit_(small_limit),
        p_(p),
        e_(e),
        cap_(cap) {}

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
    uint64_t pos = count_at_most(y);  // 64 bits: the - 1 folds into the addresses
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

  // at_most for a last prime of exponent 1 (e = 1), without the loop over
  // the powers of p. The search's targets for m's own divisors are rarely
  // small, so those go to the index at once.
  template <typename Sum = U128>
  BelowIn<Sum> at_most_with_exponent_one(uint64_t y) const {
    // Positions in 64 bits, so that the - 1 folds into the addresses.
    const uint64_t pos = count_by_index(y);
    BelowIn<Sum> b{pos, static_cast<Sum>(sums_[pos - 1]), values_[pos - 1]};
    if (y < p_) return b;
    const uint64_t multiples = count_at_most(y / p_);
    b.count += multiples;
    b.sum += static_cast<Sum>(p_) * static_cast<Sum>(sums_[multiples - 1]);
    const uint64_t d = p_ * values_[multiples - 1];
    if (d > b.largest) b.largest = d;
    return b;
  }

  uint64_t cap() const { return cap_; }

  // For the last prime's exponent 1, the divisors up to y are m's divisors
  // up to y and p times those up to y / p: two positions in m's list.
  struct Positions {
    uint32_t own;        // m's divisors at most y (at least 1: the divisor 1)
    uint32_t multiples;  // m's divisors at most y / p
    bool operator==(const Positions &o) const { return own == o.own && multiples == o.multiples; }
  };
  // The positions for y (e = 1, 1 <= y), by binary searches.
  Positions positions_at(uint64_t y) const { return {count_at_most(y), y < p_ ? 0 : count_at_most(y / p_)}; }
  // Moves positions found for some y' >= y under a last prime p' <= p to
  // this y and p (e = 1, 1 <= y). Both only fall, and between consecutive
  // candidates of a prefix mostly by a step or none, so they are stepped
  // down, without the division by p; a longer way down is searched.
  void step_down(uint64_t y, Positions &at) const {
    uint32_t steps = 0;
    while (values_[at.own - 1] > y) {
      --at.own;
      if (++steps == STEP_LIMIT) {
        at.own = count_at_most(y);
        break;
      }
    }
    // m's divisor d is at most y / p exactly when d p <= y.
    steps = 0;
    while (at.multiples > 0 && static_cast<U128>(values_[at.multiples - 1]) * p_ > y) {
      --at.multiples;
      if (++steps == STEP_LIMIT) {
        at.multiples = y < p_ ? 0 : count_at_most(y / p_);
        break;
      }
    }
  }
  // The count, sum and largest divisor at the positions (e = 1).
  Below at(const Positions &at) const {
    // Positions in 64 bits, so that the - 1 folds into the addresses.
    const uint64_t own = at.own, multiples = at.multiples;
    Below b{own, sums_[own - 1], values_[own - 1]};
    if (multiples > 0) {
      b.count += multiples;
      b.sum += static_cast<U128>(p_) * sums_[multiples - 1];
      const uint64_t d = p_ * values_[multiples - 1];
      if (d > b.largest) b.largest = d;
    }
    return b;
  }

 private:
  // How many values are <= t, for t >= 1: from the small counts when t is
  // small, else by the index.
  uint32_t count_at_most(uint64_t t) const { return t < small_limit_ ? small_[t] : count_by_index(t); }
  // How many values are <= t, for t >= 1: all those of smaller key, and a
  // binary search among the few of t's key. Branch-free: the comparisons
  // are unpredictable.
  uint32_t count_by_index(uint64_t t) const {
    const uint32_t *key = fine_ + fine_key(t);
    const uint32_t first = key[0];
    uint32_t n = key[1] - first;
    if (n == 0) return first;
    const uint64_t *base = values_ + first;
    while (n > 1) {
      const uint32_t half = n / 2;
      base = base[half] <= t ? base + half : base;
      n -= half;
    }
    return static_cast<uint32_t>(base - values_) + (*base <= t);
  }

  static constexpr uint32_t STEP_LIMIT = 8;

  const uint64_t *values_;
  const U128 *sums_;
  const uint32_t *fine_;
  const uint16_t *small_;
  uint64_t small_limit_;
  uint64_t p_;
  uint32_t e_;
  uint64_t cap_;
};
