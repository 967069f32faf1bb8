// The table of the first 5,000,000 primes (2 .. 86,028,121) with its coarse
// index of 1000 block ends, and the two questions the walk asks of it.
#pragma once

#include <cstdint>
#include <vector>

#include "base/tally.h"

constexpr uint64_t TABLE_PRIME_COUNT = 5000000;
constexpr uint64_t TABLE_LAST_PRIME = 86028121;  // the 5,000,000th prime
constexpr uint64_t PRIMESEG_COUNT = 1000;
constexpr uint64_t POSITION_OF_7 = 3;             // primes[3] = 7

// The table and its index, filled by fill_prime_table. Allocated before the
// entry point runs; empty when that failed. Every table prime is below 2^32,
// so the table holds 32-bit values: 20 MB.
extern std::vector<uint32_t> primes;
extern std::vector<uint64_t> primeseg;

// True when the table could not be allocated.
bool prime_table_missing();

// Fills primes and primeseg. Called once at start-up.
void fill_prime_table();

// Position of the smallest table prime >= m, for 1 <= m <= 86,028,121; its
// value is primes[position]. Counts one prime step.
uint64_t table_position_at_least(uint64_t m, Tally &prime_steps);

// The prime that follows prime p at ordinal j: from the table while j is
// below TABLE_PRIME_COUNT-1 (one prime step), else, past the table, by
// scanning from p+2 (one step per rejected candidate).
uint64_t next_prime_after(uint64_t p, uint64_t j, Tally &prime_steps);
