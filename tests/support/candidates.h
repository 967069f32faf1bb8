// Candidates put into the slots of the search state by hand, as the walk
// would leave them, for the tests of the divisor list and the weirdness test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/wide_int.h"

struct PrimePower {
  uint64_t p;
  uint32_t e;
};

// A candidate as the walk hands it to the weirdness test: n, and its
// abundance sigma(n) - 2n (held at 2^128 - 1 when larger, as the walk does).
struct Candidate {
  U128 n;
  U128 abundance;
};

// The candidate last put into the slots by load_candidate.
extern Candidate loaded;

// Position of the prime p in the prime table.
uint64_t position_of(uint64_t p);

// Fills slots 1..k with the prime powers (primes strictly increasing), sets
// slotptr = k and `loaded` to their product and its abundance (which must
// not be negative).
void load_candidate(const std::vector<PrimePower> &f);

// Gives the loaded candidate another abundance, in decimal, held at 2^128 -
// 1 when larger: the weirdness test reads nothing else of it, so abundances
// that no real candidate of its size has can be set up.
void set_abundance(const std::string &decimal);

// The weirdness test of the loaded candidate, as the walk runs it.
void check_loaded();

// n in decimal.
std::string decimal(U128 n);

// The prime factorisation of n by trial division.
std::vector<PrimePower> factorize(uint64_t n);

// The first k odd primes, each with exponent 1.
std::vector<PrimePower> odd_primes(unsigned k);
