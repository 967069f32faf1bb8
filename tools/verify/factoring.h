// Factoring a claimed number from its digits alone, with nothing taken from
// the worker: trial division by the primes below 2^20 (a sieve of this
// module's own), then for what remains GMP's probable-prime test, perfect
// powers and Pollard's rho in Brent's form, under the verification's budget.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/wide_int.h"
#include "tools/verify/budget.h"

// Trial division covers the primes below this; a cofactor below its square
// with no such prime factor is prime.
constexpr uint64_t TRIAL_LIMIT = 1u << 20;

struct PrimeFactor {
  U128 prime;
  unsigned exponent;
};

struct Factoring {
  std::vector<PrimeFactor> factors;  // ascending primes; their product is n / cofactor
  U128 cofactor = 1;       // what is left unfactored: 1, or composite without a prime factor below TRIAL_LIMIT
  bool probable = false;   // a prime factor rests on the probable-prime test alone
  uint64_t rho_steps = 0;  // iterations of Pollard's rho
  bool complete() const { return cofactor == 1; }
};

// Factors n >= 1. When the budget runs out inside Pollard's rho the parts
// not yet split are left in the cofactor.
Factoring factor(U128 n, Budget &budget);

// GMP's test: trial division, Baillie-PSW, then 16 Miller-Rabin rounds.
// Proven correct below 31 * 2^46 by GMP's own check of Baillie-PSW there.
bool is_probable_prime(U128 v);

// "3^3*5*7": the factors, exponents above 1 shown.
std::string factors_text(const std::vector<PrimeFactor> &factors);
