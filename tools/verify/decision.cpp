// The order of the exact methods and what their answers mean for n.
//
// All proper divisors of n sum to n + A (A = sigma(n) - 2n), so a set of
// them sums to n exactly when the others sum to A. The question asked of the
// methods is therefore the smaller of the two: a set summing to A among the
// divisors up to A, whose complement is the certificate (it holds every
// divisor above A, so for a small abundance it is most of the divisors), or,
// when A >= n, a set summing to n itself, which is the certificate.
#include "tools/verify/decision.h"

#include <algorithm>

#include "tools/verify/big_int.h"
#include "tools/verify/subset_methods.h"

namespace {

// The proper divisors of n not in `taken` (both ascending).
std::vector<U128> complement(const std::vector<Divisor> &divisors, std::vector<U128> taken) {
  std::sort(taken.begin(), taken.end());
  std::vector<U128> rest;
  size_t k = 0;
  for (size_t j = 0; j + 1 < divisors.size(); ++j) {
    if (k < taken.size() && taken[k] == divisors[j].value) {
      ++k;
      continue;
    }
    rest.push_back(divisors[j].value);
  }
  return rest;
}

// The methods in the order they are asked: the intervals first, as they
// decide almost every number and give a set; then whichever of the others
// applies, for a second opinion.
constexpr int METHOD_COUNT = 4;
SubsetOutcome run_method(int m, const std::vector<U128> &items, U128 target, WitnessPreference preference,
                         Budget &budget) {
  switch (m) {
    case 0:
      return sums_by_intervals(items, target, preference, budget);
    case 1:
      return sums_by_bitset(items, target, budget);
    case 2:
      return sums_by_halves(items, target, budget);
    default:
      return sums_by_branch_and_bound(items, target, budget);
  }
}

std::string joined(const std::vector<std::string> &parts, const char *between) {
  std::string s;
  for (const std::string &p : parts) s += (s.empty() ? "" : between) + p;
  return s;
}

}  // namespace

Decision decide_by_divisors(U128 n, const std::vector<Divisor> &divisors, const mpz_t abundance, Budget &budget) {
  const BigInt bound(n);
  const bool direct = mpz_cmp(abundance, bound.z) >= 0;
  const U128 target = direct ? n : mpz_to_u128(abundance);
  std::vector<U128> items;
  for (const Divisor &d : divisors)
    if (d.value < n && d.value <= target) items.push_back(d.value);
  const std::string among =
      std::to_string(items.size()) + (direct ? " proper divisors" : " divisors up to the abundance");
  const WitnessPreference preference = direct ? WitnessPreference::FewEntries : WitnessPreference::ManyEntries;
  std::vector<std::string> none, unfinished;
  Decision d;
  for (int m = 0; m < METHOD_COUNT; ++m) {
    const SubsetOutcome out = run_method(m, items, target, preference, budget);
    if (out.answer == SubsetAnswer::NotApplicable) continue;
    if (out.answer == SubsetAnswer::None) {
      none.push_back(out.work);
      if (none.size() == 2) {
        d.kind = DecisionKind::Weird;
        d.detail =
            "no set of the " + among + (direct ? " sums to N: " : " sums to it: ") + joined(none, " and ") + " agree";
        return d;
      }
      continue;
    }
    if (out.answer == SubsetAnswer::GaveUp || (out.witness.empty() && target != 0)) {
      unfinished.push_back(out.work + (out.answer == SubsetAnswer::Found ? " (found one but gives no set)" : ""));
      continue;
    }
    d.kind = DecisionKind::Semiperfect;
    d.certificate = direct ? out.witness : complement(divisors, out.witness);
    if (target == 0)
      d.detail = "perfect: the certificate is every proper divisor";
    else if (direct)
      d.detail = "the certificate is " + std::to_string(out.witness.size()) + " of the " + among + " by " + out.work;
    else
      d.detail = std::to_string(out.witness.size()) + " of the " + among + " sum to it by " + out.work +
                 "; the certificate is the other " + std::to_string(d.certificate.size()) + " proper divisors";
    if (!none.empty()) d.detail += "; yet " + joined(none, " and ") + " found none: a fault in that method";
    return d;
  }
  d.detail = "undecided over the " + among + ": " + joined(none, " and ") + (none.empty() ? "" : " found no set; ") +
             joined(unfinished, " and ") + (budget.spent() ? "; time limit reached" : "");
  return d;
}
