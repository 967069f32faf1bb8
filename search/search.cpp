// Depth-first enumeration of odd candidates by their prime factorisation,
// keeping product, divisor sum and remaining room per slot so that no number
// is ever factorised. Subtrees that cannot yield an abundant number, or only
// numbers of too large an abundance, are cut off.
#include "search/search.h"

#include "primes/prime_scan.h"
#include "primes/prime_table.h"
#include "state/search_state.h"
#include "weird/semiperfect.h"

namespace {

bool take_back_pending = false;

void clear_slot(unsigned a) {
  factor[a] = 0;
  factor_val[a] = 0;
  multip[a] = 0;
  next_factor[a] = 0;
  mpz_set_ui(factor_bound[a], 0);
}

// Can slot a, starting at prime b, and the slots after it still reach an
// abundant number? Every candidate below multiplies factored[a-1] by at most
// k primes of at least b, with b^k > residue[a-1]/b, so its abundancy stays
// below presum[a-1]*b^k / (factored[a-1]*(b-1)^k).
bool reach_test(unsigned a, uint64_t b) {
  mpz_tdiv_q_ui(ltmp, residue[a - 1], b);
  mpz_set_ui(ltmp1, b);
  mpz_set_ui(ltmp2, b - 1);
  while (mpz_cmp(ltmp1, ltmp) <= 0) {
    mpz_mul_ui(ltmp1, ltmp1, b);
    mpz_mul_ui(ltmp2, ltmp2, b - 1);
  }
  mpz_mul(gtmp, presum[a - 1], ltmp1);
  mpz_mul(gtmp2, factored[a - 1], ltmp2);
  mpz_mul_2exp(gtmp2, gtmp2, 1);
  return mpz_cmp(gtmp, gtmp2) > 0;
}

void fill_slot(unsigned a, uint64_t i, uint64_t b) {
  factor[a] = i;
  factor_val[a] = b;
  multip[a] = 1;
  next_factor[a] = nextTablePrime(b, i);
  mpz_mul_ui(factored[a], factored[a - 1], b);
  mpz_mul_ui(presum[a], presum[a - 1], b + 1);
}

// The resume descent has reached the first new slot.
void settle_resume() {
  if (take_back_pending) {
    take_back_pending = false;
    --sec_num;
  }
}

}  // namespace

void resume_begin(bool from_checkpoint) { take_back_pending = from_checkpoint; }

void resume_sector_counted() { take_back_pending = false; }

void search(unsigned depth) {
  if (depth == 2 && factor[1] > 3) {
    // Slot 2 is never opened under a first prime of 11 or more.
    if (slotptr == depth) settle_resume();
    return;
  }
  if (depth >= 3) entry_policy(depth);

  unsigned a = slotptr;
  if (depth < a) {
    // Resume descent: walk down the restored path without opening slots.
    search(depth + 1);
    slotptr = slotptr - 1;
    a = slotptr;
  } else {
    settle_resume();
  }

  bool abundant = false;
  for (;;) {
    uint64_t b;
    if (factor[a] == 0) {
      // Open: the first prime of the slot.
      b = next_factor[a - 1];
      uint64_t i = factor[a - 1] + 1;
      if (mpz_cmp_ui(factor_bound[a - 1], b) > 0) {
        // Slot jump: primes below the factor bound only yield abundances above excess_bound.
        const uint64_t f = mpz_get_ui(factor_bound[a - 1]);
        if (f <= TABLE_LAST_PRIME - 1) {
          i = tablePrimeAtLeast(f);
          b = primes[i];
        } else {
          b = scanPrimeFrom(f % 2 ? f : f + 1);
          i = factor[a - 1] + 1 + prime_cnt;
        }
        if (!reach_test(a, b)) {
          clear_slot(a);
          return;
        }
      }
      if (mpz_cmp_ui(residue[a - 1], b) < 0) return;
      fill_slot(a, i, b);
    } else if (!abundant && mpz_cmp_ui(residue[a], factor_val[a]) >= 0) {
      // Raise: the next power of the slot's prime.
      b = factor_val[a];
      ++multip[a];
      mpz_mul_ui(factored[a], factored[a], b);
      mpz_mul_ui(presum[a], presum[a], b);
      mpz_add(presum[a], presum[a], presum[a - 1]);
    } else {
      // Advance: the following prime.
      b = next_factor[a];
      const uint64_t i = factor[a] + 1;
      if (mpz_cmp_ui(residue[a - 1], b) < 0 || ((i & 15) == 0 && !reach_test(a, b))) {
        clear_slot(a);
        return;
      }
      fill_slot(a, i, b);
    }

    // Classify n = factored[a] with sigma(n) = presum[a].
    mpz_mul_2exp(gtmp, factored[a], 1);
    if (mpz_cmp(gtmp, presum[a]) <= 0) {
      if (mpz_cmp(factored[a], lowerbound) > 0) check_weird();
      abundant = true;
      continue;
    }
    if (multip[a] == 1)
      mpz_tdiv_q_ui(residue[a], residue[a - 1], b);
    else
      mpz_tdiv_q_ui(residue[a], residue[a], b);
    abundant = false;
    if (mpz_cmp_ui(residue[a], next_factor[a]) < 0) continue;

    // Factor bound: a next prime q below it makes n*q abundant with an
    // abundance above excess_bound.
    mpz_mul_2exp(gtmp4, factored[a], 1);
    mpz_sub_ui(gtmp4, gtmp4, excess_bound + 1);
    mpz_mul_2exp(gtmp5, factored[a], 1);
    mpz_sub(gtmp5, gtmp5, presum[a]);
    mpz_tdiv_q(factor_bound[a], gtmp4, gtmp5);
    if (mpz_cmp_ui(factor_bound[a], next_factor[a] - 1) < 0) mpz_set_ui(factor_bound[a], next_factor[a] - 1);
    if (mpz_cmp(residue[a], factor_bound[a]) < 0) continue;

    slotptr = a + 1;
    search(depth + 1);
    slotptr = slotptr - 1;
  }
}
