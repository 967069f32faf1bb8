// The bounded divisor list of the current candidate: its divisors up to a
// bound, ascending, without the candidate itself.
#pragma once

#include <gmp.h>

#include "state/search_state.h"

// x mod 2^128 for a non-negative big integer x, formed through cnv128tmp.
U128 to_u128(mpz_srcptr x);

// Builds into divisors/divisor_cnt the ascending list of the divisors d <=
// bound of n = factored[slotptr], n itself left out, and adds the list's
// length to workpoint and wp_res. Returns false, touching neither list nor
// counters, when n has more than 2^20 divisors in all; the candidate is then
// recorded in "err.txt".
bool generate_divisors(U128 bound);

// The guard of generate_divisors alone: true when n = factored[slotptr] has
// at most 2^20 divisors in all; otherwise records n in "err.txt" as having
// too many and returns false.
bool divisor_count_fits();
