// The exact subset-sum methods of the verifier. Each decides on its own
// whether some set of distinct entries of an ascending list sums exactly to
// a target, and none shares code or order of work with the worker's search:
//   - intervals: the sums reachable with the smallest k entries, kept as
//     disjoint intervals and grown entry by entry (a forward dynamic
//     programme; divisor lists are dense at the bottom, so the intervals
//     stay few);
//   - bitset: the same sums as one bit each, for small targets;
//   - halves: meet in the middle, every sum of each half of a short list;
//   - branch and bound: a depth-first search from the largest entry, with
//     a table of exact answers for small targets and a memo of refuted
//     states.
// A method that runs out of budget or room says GaveUp, one that does not
// apply to the question says NotApplicable; neither is ever read as an answer.
#pragma once

#include <string>
#include <vector>

#include "base/wide_int.h"
#include "tools/verify/budget.h"

enum class SubsetAnswer { Found, None, GaveUp, NotApplicable };

struct SubsetOutcome {
  SubsetAnswer answer = SubsetAnswer::GaveUp;
  // With Found: distinct entries summing to the target, when the method
  // gives one (every method but the bitset does).
  std::vector<U128> witness;
  // What the method did, for the verdict's detail: its name and, in
  // parentheses, its work ("intervals (412 of 415 entries; at most 37
  // intervals)"); no commas.
  std::string work;
};

// Which of several sets the interval method returns: few large entries or
// many small ones (a certificate that is the complement of the set is then short).
enum class WitnessPreference { FewEntries, ManyEntries };

// `items`: ascending, distinct, positive; entries above the target take no
// part. A target of 0 is met by the empty set.
SubsetOutcome sums_by_intervals(const std::vector<U128> &items, U128 target, WitnessPreference preference,
                                Budget &budget);
SubsetOutcome sums_by_bitset(const std::vector<U128> &items, U128 target, Budget &budget);
SubsetOutcome sums_by_halves(const std::vector<U128> &items, U128 target, Budget &budget);
SubsetOutcome sums_by_branch_and_bound(const std::vector<U128> &items, U128 target, Budget &budget);

// The largest target the bitset takes (32 MB of bits) and the longest list
// the halves take (2^20 sums a half).
constexpr U128 BITSET_MAX_TARGET = static_cast<U128>(1) << 28;
constexpr size_t HALVES_MAX_ENTRIES = 40;

// a + b, or the largest U128 when that overflows: sums of entries are only
// ever compared with a target below 2^128.
inline U128 saturating_add(U128 a, U128 b) {
  const U128 s = a + b;
  return s < a ? ~static_cast<U128>(0) : s;
}

// The number of leading entries of `items` that are at most `target`.
size_t entries_up_to(const std::vector<U128> &items, U128 target);
