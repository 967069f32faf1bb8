// Deciding a fully factored number with sigma(n) >= 2n: the exact subset-sum
// methods in turn, until one gives a set of divisors (the certificate
// follows from it) or two of them find that there is none (weird).
#pragma once

#include <string>
#include <vector>

#include "base/wide_int.h"
#include "tools/verify/budget.h"
#include "tools/verify/divisor_list.h"

enum class DecisionKind { Semiperfect, Weird, Undecided };

struct Decision {
  DecisionKind kind = DecisionKind::Undecided;
  std::vector<U128> certificate;  // Semiperfect: distinct proper divisors of n summing to n
  std::string detail;             // one line, no commas
};

// n with every divisor (ascending, n last) and its abundance sigma(n) - 2n >= 0.
Decision decide_by_divisors(U128 n, const std::vector<Divisor> &divisors, const mpz_t abundance, Budget &budget);
