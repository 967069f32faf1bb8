// The weirdness test of a candidate: the abundance filter and the
// depth-first subset-sum search that decides whether it is semiperfect.
#pragma once

#include <cstdint>

#include "state/search_state.h"

// Classifies n = product[slotptr] with sigma(n) = sigma[slotptr], 2n <=
// sigma(n): skipped when the abundance exceeds excess_bound, otherwise
// counted in p_cnt, its bounded divisor list built and searched; a weird n is
// appended to "err.txt".
void check_weird(SearchState &s);

// The same for a candidate the walk holds in native integers: n =
// product[slotptr] (which must hold n too, for a findings line) and
// sigma(n) >= 2n.
void check_weird_native(SearchState &s, U128 n, U128 sigma);

// True when some set of divisors[0..i] sums exactly to T; R is the sum of
// divisors[0..i], which are strictly ascending with divisors[0] = 1. Counts
// its nodes in checksum and a quarter of each skip run in the work counter.
bool subset_sum(SearchState &s, uint64_t i, U128 T, U128 R);
