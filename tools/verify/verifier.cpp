// From a claimed number to a verdict: parity, factoring, the divisor sum,
// the semiperfect-divisor shortcut, then the exact methods; every
// certificate is checked once more before it is reported.
#include "tools/verify/verifier.h"

#include "state/decimal.h"
#include "tools/verify/big_int.h"
#include "tools/verify/certificate.h"
#include "tools/verify/decision.h"
#include "tools/verify/divisor_list.h"
#include "tools/verify/factoring.h"
#include "tools/verify/semiperfect_divisor.h"

const char *const VERIFICATION_CSV_HEADER = "number,verdict,certificate,detail";

namespace {

// The leading prime powers of `factors` whose number has at most
// MAX_DIVISOR_LIST divisors: the part of n the shortcut looks into.
std::vector<PrimeFactor> listable_part(const std::vector<PrimeFactor> &factors) {
  std::vector<PrimeFactor> part;
  for (const PrimeFactor &pf : factors) {
    part.push_back(pf);
    if (divisor_count(part, MAX_DIVISOR_LIST) > MAX_DIVISOR_LIST) {
      part.pop_back();
      break;
    }
  }
  return part;
}

// A factoring that stopped with the cofactor C unsplit. C has no prime
// factor below B = TRIAL_LIMIT, so it has at most k of them, B^k <= C, and
// each prime power q^e in it has sigma(q^e)/q^e < q/(q-1) <= (B+1)/B: with m
// the factored part, sigma(n)/n < sigma(m)/m * ((B+1)/B)^k. When that bound
// is at most 2, n is not abundant, whatever C's factors.
bool bounded_below_abundance(const Factoring &f, U128 n, std::string &why) {
  BigInt c, power, sigma, lhs, rhs, m;
  u128_to_mpz(c.z, f.cofactor);
  unsigned k = 0;
  mpz_set_ui(power.z, TRIAL_LIMIT);
  while (mpz_cmp(power.z, c.z) <= 0) {
    ++k;
    mpz_mul_ui(power.z, power.z, TRIAL_LIMIT);
  }
  divisor_sum(f.factors, sigma.z);
  u128_to_mpz(m.z, n / f.cofactor);
  // sigma(m) (B+1)^k <= 2 m B^k
  mpz_ui_pow_ui(lhs.z, TRIAL_LIMIT + 1, k);
  mpz_mul(lhs.z, lhs.z, sigma.z);
  mpz_ui_pow_ui(rhs.z, TRIAL_LIMIT, k);
  mpz_mul(rhs.z, rhs.z, m.z);
  mpz_mul_2exp(rhs.z, rhs.z, 1);
  if (mpz_cmp(lhs.z, rhs.z) > 0) return false;
  why = "its prime factors all exceed 2^20 and are at most " + std::to_string(k) +
        " so sigma(N)/N < sigma(m)/m * (1 + 2^-20)^" + std::to_string(k) + " <= 2 with m = " + factors_text(f.factors);
  return true;
}

Verification undecided_factoring(const Factoring &f, U128 n, Budget &budget) {
  Verification v;
  const std::string unfactored = "N = " + factors_text(f.factors) + " * C with C = " + decimal(f.cofactor) +
                                 " not factored after " + std::to_string(f.rho_steps) + " rho steps";
  std::string why;
  if (bounded_below_abundance(f, n, why)) {
    v.verdict = Verdict::NotAbundant;
    v.detail = unfactored + "; " + why;
    return v;
  }
  const std::vector<PrimeFactor> part = listable_part(f.factors);
  std::vector<Divisor> part_divisors;
  Decision d;
  if (all_divisors(part, budget, part_divisors)) d = by_semiperfect_divisor(n, part, part_divisors, budget);
  if (d.kind == DecisionKind::Semiperfect) {
    v.verdict = Verdict::Semiperfect;
    v.certificate = d.certificate;
    v.detail = unfactored + "; " + d.detail;
    return v;
  }
  v.verdict = Verdict::Undecided;
  v.detail = unfactored + " (time limit reached); " + d.detail;
  return v;
}

Verification verify_number(U128 n, const VerifyOptions &options, Budget &budget) {
  Verification v;
  if (n % 2 == 0 && !options.allow_even) {
    v.verdict = Verdict::Even;
    v.detail = "even: the grid searches odd numbers (--allow-even decides it)";
    return v;
  }
  // Factoring may take half of the time: the rest can often decide a
  // number even when a large cofactor stays unsplit.
  Budget factoring = budget.part(0.5);
  const Factoring f = factor(n, factoring);
  if (!f.complete()) return undecided_factoring(f, n, budget);
  std::string about = factors_text(f.factors);
  if (f.probable) about += " (a prime factor above 2^51 by the probable-prime test)";
  BigInt sigma, twice, abundance;
  divisor_sum(f.factors, sigma.z);
  u128_to_mpz(twice.z, n);
  mpz_mul_2exp(twice.z, twice.z, 1);
  mpz_sub(abundance.z, sigma.z, twice.z);
  about += "; sigma " + mpz_text(sigma.z);
  if (mpz_sgn(abundance.z) < 0) {
    v.verdict = Verdict::NotAbundant;
    v.detail = about + " < 2N";
    return v;
  }
  about += "; abundance " + mpz_text(abundance.z) + "; ";
  const std::vector<PrimeFactor> part = listable_part(f.factors);
  std::vector<Divisor> part_divisors;
  if (!all_divisors(part, budget, part_divisors)) {
    v.detail = about + "time limit reached while listing the divisors of " + factors_text(part);
    return v;
  }
  Decision d = by_semiperfect_divisor(n, part, part_divisors, budget);
  if (d.kind != DecisionKind::Semiperfect) {
    if (part.size() < f.factors.size()) {
      v.detail = about + "more than " + std::to_string(MAX_DIVISOR_LIST) + " divisors to list; shortcut: " + d.detail;
      return v;
    }
    const std::string shortcut = d.detail;
    d = decide_by_divisors(n, part_divisors, abundance.z, budget);
    if (d.kind != DecisionKind::Semiperfect) d.detail += "; shortcut: " + shortcut;
  }
  v.detail = about + d.detail;
  if (d.kind == DecisionKind::Weird) v.verdict = Verdict::Weird;
  if (d.kind == DecisionKind::Semiperfect) {
    v.verdict = Verdict::Semiperfect;
    v.certificate = d.certificate;
  }
  return v;
}

std::string safe_detail(std::string s) {
  for (char &c : s)
    if (c == ',' || c == '"' || c == '\n' || c == '\r') c = ';';
  return s;
}

}  // namespace

const char *verdict_name(Verdict v) {
  switch (v) {
    case Verdict::Semiperfect:
      return "semiperfect";
    case Verdict::Weird:
      return "weird";
    case Verdict::NotAbundant:
      return "not-abundant";
    case Verdict::Even:
      return "even";
    case Verdict::NotANumber:
      return "not-a-number";
    case Verdict::OutOfRange:
      return "out-of-range";
    case Verdict::Undecided:
      break;
  }
  return "undecided";
}

Verification verify_claim(const ClaimedNumber &claim, const VerifyOptions &options) {
  Budget budget(options.seconds);
  Verification v;
  if (claim.status == NumberStatus::NotANumber) {
    v.verdict = Verdict::NotANumber;
    v.detail = claim.reason;
  } else if (claim.status == NumberStatus::OutOfRange) {
    v.verdict = Verdict::OutOfRange;
    v.detail = claim.reason;
  } else {
    v = verify_number(claim.value, options, budget);
    // However it was found, a certificate is checked before it is reported.
    if (v.verdict == Verdict::Semiperfect && !certificate_holds(claim.value, v.certificate)) {
      v.verdict = Verdict::Undecided;
      v.certificate.clear();
      v.detail = "FAULT: the certificate found does not hold (" + v.detail + ")";
    }
  }
  v.seconds = budget.seconds_used();
  return v;
}

std::string verification_csv(const ClaimedNumber &claim, const Verification &v) {
  return claim.shown + "," + verdict_name(v.verdict) + "," + certificate_text(v.certificate) + "," +
         safe_detail(v.detail);
}
