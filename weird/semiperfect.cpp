// Abundance filter and semiperfect test.
#include "weird/semiperfect.h"

#include "weird/divisors.h"
#include "weird/findings.h"

bool subset_sum(uint64_t i, U128 T, U128 R) {
  // The leave-out branch continues in this loop; only the include branch nests,
  // so the depth is the number of entries taken, not the length of the list.
  for (;;) {
    if (T > R) return false;
    ++checksum;
    if (T <= 1) return true;
    uint64_t j = i;
    while (divisors[j] > T) {
      R -= divisors[j];
      --j;
    }
    count_work((i - j) / 4);
    const U128 D = divisors[j];
    if (R < T) return false;
    if (R == T) return true;
    if (D == T) return true;
    if (j == 0) return false;
    const U128 E = R - T;
    if (D == E) return true;
    // A set reaches T exactly when the rest reaches E: chase the smaller one.
    const U128 X = E <= T ? E : T;
    if (D <= X && subset_sum(j - 1, X - D, R - D)) return true;
    i = j - 1;
    T = X;
    R -= D;
  }
}

namespace {
// Builds the list up to the abundance A and searches it; a candidate no set
// of whose divisors reaches A is weird.
void test_abundance(U128 A) {
  if (!generate_divisors(A)) return;
  U128 total = 0;
  for (uint32_t k = 0; k < divisor_cnt; ++k) total += divisors[k];
  if (subset_sum(divisor_cnt - 1, A, total)) return;
  append_finding("%Zd is WEIRD ODD!!!%c");
}
}  // namespace

void check_weird() {
  mpz_sub(gtmp, presum[slotptr], factored[slotptr]);
  mpz_sub(gtmp, gtmp, factored[slotptr]);
  if (mpz_cmp_ui(gtmp, excess_bound) > 0) return;
  ++p_cnt;
  mpz_set(gtmp2, gtmp);
  test_abundance(to_u128(gtmp2));
}

void check_weird_native(U128 n, U128 sigma) {
  const U128 A = sigma - 2 * n;
  if (A > excess_bound) return;
  ++p_cnt;
  test_abundance(A);
}
