// The bounded divisor list of the current candidate: its divisors up to a
// bound, ascending, without the candidate itself.
#pragma once

#include <cstdint>

#include "base/wide_int.h"
#include "state/search_state.h"

constexpr uint64_t DIVISOR_CAPACITY = 1048576;  // 2^20 entries of the divisor list

// The divisor list of the candidate under test: this module's buffer,
// allocated before the entry point runs (null when that failed).
extern U128 *const divisors;
extern uint32_t divisor_cnt;

// Builds into divisors/divisor_cnt the ascending list of the divisors d <=
// bound of n, the product of the prime powers of slots 1..slotptr, n itself
// left out, and adds the list's length to the work counter. Returns false,
// touching neither list nor counters, when n has more than 2^20 divisors in
// all; the candidate is then recorded in "err.txt".
bool generate_divisors(SearchState &s, U128 n, U128 bound);

// The guard of generate_divisors alone: true when n (the product of the
// prime powers of slots 1..slotptr) has at most 2^20 divisors in all;
// otherwise records n in "err.txt" as having too many and returns false.
bool divisor_count_fits(const SearchState &s, U128 n);
