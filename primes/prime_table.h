// The table of the first 5,000,000 primes (2 .. 86,028,121) with its coarse
// index of 1000 block ends, and the two questions the walk asks of it.
#pragma once

#include <cstdint>

// Fills primes and primeseg. Called once at start-up.
void primeSieve();

// Position of the smallest table prime >= m, for 1 <= m <= 86,028,121; its
// value is primes[position]. Counts one prime step.
uint64_t tablePrimeAtLeast(uint64_t m);

// The prime that follows prime p at position j: from the table while j is
// below prime_cnt-1 (one prime step), else by scanning from p+2 (one step
// per rejected candidate).
uint64_t nextTablePrime(uint64_t p, uint64_t j);
