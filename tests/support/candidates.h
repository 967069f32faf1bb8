// Candidates put into the slots of the search state by hand, as the walk
// would leave them, for the tests of the divisor list and the weirdness test.
#pragma once

#include <cstdint>
#include <vector>

struct PrimePower {
  uint64_t p;
  uint32_t e;
};

// Position of the prime p in the prime table.
uint64_t position_of(uint64_t p);

// Fills slots 1..k with the prime powers (primes strictly increasing) and
// sets slotptr = k: product[slotptr] is the candidate, sigma[slotptr] its
// divisor sum.
void load_candidate(const std::vector<PrimePower> &f);

// The prime factorisation of n by trial division.
std::vector<PrimePower> factorize(uint64_t n);

// The first k odd primes, each with exponent 1.
std::vector<PrimePower> odd_primes(unsigned k);
