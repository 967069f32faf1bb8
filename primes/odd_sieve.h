// Sieving a window of consecutive odd numbers by the odd primes of the table:
// the building block of the scan beyond the table.
#pragma once

#include <cstdint>

// Marks, for t = 0 .. count-1, whether base + 2t (base odd) has no odd table
// prime factor p <= limit with p < base + 2t: bit t of `bits` is 1 for a
// survivor. `bits` holds (count + 63) / 64 words; count >= 1, limit at most
// the last table prime, and base + 2 count must not overflow.
void sieve_odd_window(uint64_t base, uint64_t count, uint64_t limit, uint64_t *bits);
