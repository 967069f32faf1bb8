// The last candidate's prefix, recognised again. The walk tests runs of
// candidates m p^e under one prefix m, the last slot running through its
// primes and powers, so the prefix's lists, whether the memo of small
// targets may serve them, and the positions of the whole list's query are
// carried from one candidate to the next instead of found again for each.
#pragma once

#include <cstdint>

#include "base/wide_int.h"
#include "weird/divisor_view.h"
#include "weird/prefix_divisors.h"
#include "weird/small_divisor_counts.h"

class RecentPrefix {
 public:
  // Whether candidate n = m p^e of `level` prefix slots has the prefix taken
  // last: the same number of slots and m p^e = n (by unique factorisation
  // the same prefix, so the same lists), with the lists untouched since
  // they were taken. Any call of prefix_divisor_list in between, which may
  // rebuild them or lend their room as scratch, makes them stale.
  bool recognises(uint32_t level, U128 n, uint64_t p, uint32_t e) const {
    if (!held_ || level != level_ || generation_ != prefix_lists_generation()) return false;
    U128 x;
    if (mul_overflow(product_, static_cast<U128>(p), &x)) return false;
    for (uint32_t k = 1; k < e; ++k)
      if (mul_overflow(x, static_cast<U128>(p), &x)) return false;
    return x == n;
  }

  // Holds the lists m of the prefix of `level` slots, whose product is
  // `product`, just fetched by prefix_divisors_with_sums, and whether the
  // memo of small targets took them.
  void take(const PrefixDivisors &m, uint32_t level, U128 product, bool memo_usable) {
    lists_ = m;
    small_counts_.fill(m);
    level_ = level;
    product_ = product;
    memo_usable_ = memo_usable;
    generation_ = prefix_lists_generation();
    held_ = true;
    stepped_ = false;
    checked_ = false;
  }

  // Holds nothing: the next candidate fetches its prefix.
  void forget() { held_ = false; }

  const PrefixDivisors &lists() const { return lists_; }
  // The view of the candidate m p^e up to cap, with the small counts.
  DivisorView view(uint64_t p, uint32_t e, uint64_t cap) const {
    return DivisorView(lists_, p, e, cap, small_counts_.counts(), SmallDivisorCounts::LIMIT);
  }
  bool memo_usable() const { return memo_usable_; }

  // The whole list of a candidate of this prefix with exponent 1, up to
  // cap: stepped down from the last such candidate's positions when its
  // last prime was smaller and its cap at least this one (as along a run of
  // last primes, where the cap falls with the abundance), else searched.
  // The first stepped query of each prefix is checked against the search;
  // should they ever differ, stepping is given up for good.
  DivisorView::Below whole_for_exponent_one(const DivisorView &view, uint64_t p, uint64_t cap) {
    if (stepped_ && p > last_p_ && cap <= last_cap_) {
      view.step_down(cap, positions_);
      if (!checked_) {
        checked_ = true;
        const DivisorView::Positions searched = view.positions_at(cap);
        if (!(searched == positions_)) {
          positions_ = searched;
          trusted_ = false;
          stepped_ = false;
        }
      }
    } else {
      positions_ = view.positions_at(cap);
      stepped_ = trusted_;
    }
    last_p_ = p;
    last_cap_ = cap;
    return view.at(positions_);
  }

 private:
  bool held_ = false;
  uint32_t level_ = 0;
  U128 product_ = 0;
  uint64_t generation_ = 0;
  PrefixDivisors lists_{};
  SmallDivisorCounts small_counts_;
  bool memo_usable_ = false;
  // The positions of the last whole-list query with exponent 1, for the
  // last prime and cap it was made at; stepped_ once they may be stepped.
  DivisorView::Positions positions_{1, 0};
  uint64_t last_p_ = 0, last_cap_ = 0;
  bool stepped_ = false;
  bool checked_ = false;  // the first stepped query of the prefix was checked
  bool trusted_ = true;   // no stepped query has ever differed from the search
};
