// The semiperfect-divisor shortcut.
#include "tools/verify/semiperfect_divisor.h"

#include "tools/verify/big_int.h"
#include "tools/verify/claimed_number.h"

namespace {

// Abundant divisors decided at most before giving up on the shortcut: the
// smallest one is nearly always semiperfect.
constexpr int MAX_TRIES = 8;
// Ratios this close to 2 are compared exactly.
constexpr double RATIO_DOUBT = 1e-9;

}  // namespace

Decision by_semiperfect_divisor(U128 n, const std::vector<PrimeFactor> &factors, const std::vector<Divisor> &divisors,
                                Budget &budget) {
  Decision d;
  int tries = 0;
  std::string tried;
  for (const Divisor &m : divisors) {
    // Since the divisors ascend, the first one not below n ends the scan; n itself never counts as
    // its own shortcut.
    if (m.value >= n || tries >= MAX_TRIES || budget.spent()) break;
    if (m.ratio < 2 - RATIO_DOUBT) continue;
    // The ratio is a double, so near 2 the exact sign decides; only a negative one skips, so a
    // perfect divisor such as 6 goes on.
    if (m.ratio < 2 + RATIO_DOUBT && abundance_sign(m.value, factors) < 0) continue;
    ++tries;
    const std::vector<PrimeFactor> own = factors_of(m.value, factors);
    BigInt abundance, twice(m.value);
    divisor_sum(own, abundance.z);
    mpz_mul_2exp(twice.z, twice.z, 1);
    // This is sigma(m) - 2m, for m = 12 the value 28 - 24 = 4.
    mpz_sub(abundance.z, abundance.z, twice.z);
    std::vector<Divisor> own_divisors;
    const Decision inner = all_divisors(own, budget, own_divisors)
                               ? decide_by_divisors(m.value, own_divisors, abundance.z, budget)
                               : Decision{};
    const std::string name = "the divisor " + factors_text(own);
    if (inner.kind != DecisionKind::Semiperfect) {
      // A weird divisor settles nothing about n, so the scan moves on to larger ones.
      tried += (tried.empty() ? "" : "; ") + name + (inner.kind == DecisionKind::Weird ? " is weird" : " is undecided");
      continue;
    }
    // The division is exact because m divides n. For n = 36 and m = 6, the certificate 1 + 2 + 3
    // times 6 gives 6 + 12 + 18 = 36.
    const U128 scale = n / m.value;
    for (U128 t : inner.certificate) d.certificate.push_back(t * scale);
    d.kind = DecisionKind::Semiperfect;
    d.detail = name + " is semiperfect (" + inner.detail + "); its certificate times " + decimal(scale);
    return d;
  }
  d.detail = tries == 0 ? "no perfect or abundant proper divisor" : tried;
  return d;
}
