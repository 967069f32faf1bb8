// A certificate of semiperfection: distinct proper divisors of n that sum
// to n, written "d1+d2+..." from the largest down, so that anyone can check
// it with a calculator or PARI/GP. The verifier checks every certificate
// again before it reports it.
#pragma once

#include <string>
#include <vector>

#include "base/wide_int.h"

// True when every term is a proper divisor of n (0 < d < n, d | n), no
// term repeats and the terms sum exactly to n.
bool certificate_holds(U128 n, const std::vector<U128> &terms);

// The terms from the largest down, joined by '+'.
std::string certificate_text(std::vector<U128> terms);
