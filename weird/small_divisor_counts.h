// How many of a prefix's divisors are at most t, for every t below LIMIT,
// kept for the prefix the weirdness test holds. The search asks for such
// counts at most of its nodes: when the last prime p is large, the
// multiples of p up to a target y are p times the prefix's divisors up to
// y / p, a small number. A load from this table replaces the search in the
// prefix's list for those.
#pragma once

#include <cstdint>

#include "weird/prefix_divisors.h"

class SmallDivisorCounts {
 public:
  static constexpr uint32_t LIMIT = 1024;

  // Makes the table count the divisors of m, refilling it only when m's
  // divisors below LIMIT differ from the ones it was filled for.
  void fill(const PrefixDivisors &m);

  // counts()[t] = how many of m's divisors are at most t, for t < LIMIT.
  const uint16_t *counts() const { return counts_; }

 private:
  uint16_t counts_[LIMIT] = {};
  // The divisors below LIMIT the table was filled for. Nothing filled yet
  // compares as none, and an empty table (all zeros) counts none: but
  // every prefix has the divisor 1, so the first fill always fills.
  uint32_t small_count_ = 0;
  uint64_t small_[LIMIT] = {};
};
