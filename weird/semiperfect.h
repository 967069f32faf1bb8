// The weirdness test of a candidate: the abundance filter and the
// depth-first subset-sum search that decides whether it is semiperfect.
#pragma once

#include <cstdint>

#include "base/wide_int.h"
#include "state/search_state.h"

// Classifies the abundant candidate n, the product of the prime powers of
// slots 1..slotptr, with abundance A = sigma(n) - 2n: skipped when A exceeds
// the abundance bound, otherwise counted in p_cnt, its bounded divisor list
// built (or viewed) and searched; a weird n is appended to "err.txt". The
// walk's test hook.
void check_weird(SearchState &s, U128 n, U128 abundance);

// True when some set of divisors[0..i] sums exactly to T; R is the sum of
// divisors[0..i], which are strictly ascending with divisors[0] = 1. Counts
// its nodes in checksum and a quarter of each skip run in the work counter.
bool subset_sum(SearchState &s, uint64_t i, U128 T, U128 R);
