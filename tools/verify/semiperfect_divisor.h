// The shortcut: when a proper divisor m of n is itself semiperfect, m = d1 +
// ... + dk with proper divisors di of m, then n = (n/m)d1 + ... + (n/m)dk,
// and each (n/m)di is a proper divisor of n. A number with an abundant
// proper divisor almost always has a small semiperfect one, which gives a
// short certificate without any search over the divisors of n itself.
#pragma once

#include <vector>

#include "tools/verify/decision.h"
#include "tools/verify/factoring.h"

// Looks, smallest first, among `divisors` (ascending, every divisor of the
// number with the prime factors `factors`, which divides n) for a proper
// divisor of n that is perfect or abundant and decides it. Semiperfect with
// the certificate for n when one is semiperfect; otherwise Undecided, with
// what was tried.
Decision by_semiperfect_divisor(U128 n, const std::vector<PrimeFactor> &factors, const std::vector<Divisor> &divisors,
                                Budget &budget);
