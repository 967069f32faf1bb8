// The divisors of a factored number, ascending, each with its abundance
// ratio sigma(d)/d, and the exact divisor sum.
#pragma once

#include <cstdint>
#include <vector>

#include "base/wide_int.h"
#include "tools/verify/budget.h"
#include "tools/verify/factoring.h"

struct Divisor {
  U128 value;
  double ratio;  // sigma(value) / value in floating point (relative error below 1e-13)
};

// The number of divisors, at most `cap` + 1 (counting stops there).
uint64_t divisor_count(const std::vector<PrimeFactor> &factors, uint64_t cap);

// Every divisor of the number, the number itself last, by merging the
// multiples of each prime power into the sorted list of the earlier ones.
// The caller bounds the count first (divisor_count). False, with the list
// cleared, when the budget runs out.
bool all_divisors(const std::vector<PrimeFactor> &factors, Budget &budget, std::vector<Divisor> &list);

// sigma of the number.
void divisor_sum(const std::vector<PrimeFactor> &factors, mpz_t sigma);

// The prime powers of m among `factors` (of a multiple of m).
std::vector<PrimeFactor> factors_of(U128 m, const std::vector<PrimeFactor> &factors);

// sigma(m) compared with 2m for a divisor m of the number with these
// factors: negative (deficient), zero (perfect) or positive (abundant),
// exactly.
int abundance_sign(U128 m, const std::vector<PrimeFactor> &factors);
