// The verifier's verdicts: the known weird numbers (even ones, since no odd
// one is known, and a primitive one above 10^6 found by brute force), odd
// and even semiperfect numbers, candidates the worker tests in a 10^21 unit,
// a number with more than 2^20 divisors, numbers it cannot factor in time,
// and a cross-check of every odd abundant number up to 10^7 (and every
// abundant number up to 10^5) against a brute-force reference. Every
// certificate is checked by the tests' own check.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/certificate_check.h"
#include "tools/verify/verifier.h"

namespace {

struct Case {
  const char *name;
  std::string text;
  bool allow_even;
  Verdict verdict;
  const char *detail;  // part of the detail
};

Verification verify_text(const std::string &text, bool allow_even, double seconds = 30) {
  VerifyOptions o;
  o.allow_even = allow_even;
  o.seconds = seconds;
  return verify_claim(read_claim(text), o);
}

std::string product_of_odd_primes_up_to(unsigned last) {
  U128 n = 1;
  for (unsigned p = 3; p <= last; p += 2) {
    bool prime = true;
    for (unsigned q = 3; q * q <= p; q += 2) prime = prime && p % q != 0;
    if (prime) n *= p;
  }
  return decimal(n);
}

class Verdicts : public ::testing::TestWithParam<Case> {};

TEST_P(Verdicts, VerdictDetailAndCertificate) {
  const Case &c = GetParam();
  const ClaimedNumber claim = read_claim(c.text);
  const Verification v = verify_text(c.text, c.allow_even);
  EXPECT_STREQ(verdict_name(v.verdict), verdict_name(c.verdict)) << v.detail;
  EXPECT_NE(v.detail.find(c.detail), std::string::npos) << v.detail;
  const std::string line = verification_csv(claim, v);
  EXPECT_EQ(std::count(line.begin(), line.end(), ','), 3) << line;
  if (c.verdict == Verdict::Semiperfect) {
    EXPECT_EQ(certificate_fault(claim.value, line.substr(line.find(',', line.find(',') + 1) + 1,
                                                         line.rfind(',') - line.find(',', line.find(',') + 1) - 1)),
              "");
  } else {
    EXPECT_TRUE(v.certificate.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, Verdicts,
    ::testing::Values(
        // The weird numbers below 10^4, and two primitive weird numbers above
        // 10^6 (brute force: abundant, every proper divisor deficient, no set
        // of divisors up to the abundance summing to it).
        Case{"Weird70", "70", true, Verdict::Weird, " agree"}, Case{"Weird836", "836", true, Verdict::Weird, " agree"},
        Case{"Weird4030", "4030", true, Verdict::Weird, " agree"},
        Case{"Weird5830", "5830", true, Verdict::Weird, " agree"},
        Case{"Weird7192", "7192", true, Verdict::Weird, " agree"},
        Case{"Weird7912", "7912", true, Verdict::Weird, " agree"},
        Case{"Weird9272", "9272", true, Verdict::Weird, " agree"},
        Case{"PrimitiveWeird1188256", "1188256", true, Verdict::Weird, " agree"},
        Case{"PrimitiveWeird1229152", "1229152", true, Verdict::Weird, " agree"},
        Case{"WeirdNotPrimitive10430", "10430", true, Verdict::Weird, " agree"},
        Case{"Semiperfect12", "12", true, Verdict::Semiperfect, "sigma 28"},
        Case{"Semiperfect18", "18", true, Verdict::Semiperfect, "sigma 39"},
        Case{"Semiperfect20", "20", true, Verdict::Semiperfect, "sigma 42"},
        Case{"Perfect28", "28", true, Verdict::Semiperfect, "abundance 0"},
        Case{"OddAbundant945", "945 is WEIRD ODD!!!", false, Verdict::Semiperfect, "3^3*5*7; sigma 1920; abundance 30"},
        Case{"OddAbundant1575", "1575", false, Verdict::Semiperfect, "abundance 74"},
        Case{"OddAbundant2205", "2205", false, Verdict::Semiperfect, "abundance 36"},
        Case{"OddAbundant3465", "3465", false, Verdict::Semiperfect, "abundance 558"},
        // Candidates the worker tests in the 10^21 campaign: the 100,001st
        // and the 9,990,001st of the unit from the start, and the first of
        // the deep unit from 3*5*7*11*389*29959*205782847 (listed by
        // bench/walk_candidates).
        Case{"Candidate1e21", "17496228922299435", false, Verdict::Semiperfect, "3*5*7*11*389*29959*1299827"},
        Case{"Candidate1e21Later", "190185164609275605", false, Verdict::Semiperfect, "3*5*7*11*389*29989*14115071"},
        Case{"CandidateDeepUnit", "403988176218165", false, Verdict::Semiperfect, "3*5*7*11*389*29983*29989"},
        // Many divisors: 2^21 (the odd primes to 79) and 2^23 (to 89), more
        // than the complete list takes: the shortcut decides both.
        Case{"TwoTo21Divisors", product_of_odd_primes_up_to(79) + ": too many divisors", false, Verdict::Semiperfect,
             "the divisor 3*5*7*11*13 is semiperfect"},
        Case{"TwoTo23Divisors", product_of_odd_primes_up_to(89), false, Verdict::Semiperfect,
             "the divisor 3*5*7*11*13 is semiperfect"},
        Case{"NotAbundant", "1155 is WEIRD ODD!!!", false, Verdict::NotAbundant, "3*5*7*11; sigma 2304 < 2N"},
        Case{"One", "1", false, Verdict::NotAbundant, "sigma 1 < 2N"},
        Case{"LargestNumber", "340282366920938463463374607431768211455", false, Verdict::NotAbundant, "< 2N"},
        Case{"LargePrime", "170141183460469231731687303715884105727", false, Verdict::NotAbundant, "< 2N"},
        Case{"Even", "70 is WEIRD ODD!!!", false, Verdict::Even, "--allow-even"},
        Case{"EvenSemiperfect", "12", false, Verdict::Even, "--allow-even"},
        Case{"Garbage", "hello, world", false, Verdict::NotANumber, "not a decimal"},
        Case{"Empty", "", false, Verdict::NotANumber, "no number"},
        Case{"LeadingZero", "0945", false, Verdict::NotANumber, "leading zero"},
        Case{"Sign", "-945", false, Verdict::NotANumber, "sign"},
        Case{"FortyDigits", std::string(40, '9'), false, Verdict::OutOfRange, "40 digits"},
        Case{"TenThousandDigits", std::string(10000, '9') + " is WEIRD ODD!!!", false, Verdict::OutOfRange,
             "10000 digits"}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

const U128 P56 = (static_cast<U128>(1) << 56) - 5;   // primes: the largest below 2^56,
const U128 P57 = (static_cast<U128>(1) << 57) - 13;  // 2^57,
const U128 P58 = (static_cast<U128>(1) << 58) - 27;  // 2^58
const U128 P63 = (static_cast<U128>(1) << 63) - 25;  // and 2^63

struct Unfactored {
  const char *name;
  U128 n;
  bool allow_even;
  Verdict verdict;
  const char *detail;
};

class CofactorLeft : public ::testing::TestWithParam<Unfactored> {};

// Two primes near 2^57 take far longer to split than the limit allows; what
// is known of the rest of the number may still decide it.
TEST_P(CofactorLeft, DecidedByWhatIsKnownOrUndecided) {
  const Unfactored &c = GetParam();
  const Verification v = verify_text(decimal(c.n), c.allow_even, 0.3);
  EXPECT_STREQ(verdict_name(v.verdict), verdict_name(c.verdict)) << v.detail;
  EXPECT_NE(v.detail.find("not factored after"), std::string::npos) << v.detail;
  EXPECT_NE(v.detail.find(c.detail), std::string::npos) << v.detail;
  if (c.verdict == Verdict::Semiperfect) {
    std::vector<U128> sorted = v.certificate;
    std::string text;
    for (U128 d : sorted) text += (text.empty() ? "" : "+") + decimal(d);
    EXPECT_EQ(certificate_fault(c.n, text), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Numbers, CofactorLeft,
                         ::testing::Values(Unfactored{"DeficientPart", 105 * P57 *P63, false, Verdict::NotAbundant,
                                                      "<= 2 with m = 3*5*7"},
                                           Unfactored{"SemiperfectDivisor", 945 * P56 *P58, false, Verdict::Semiperfect,
                                                      "the divisor 3^3*5*7 is semiperfect"},
                                           Unfactored{"WeirdDivisorOnly", 70 * P56 *P58, true, Verdict::Undecided,
                                                      "the divisor 2*5*7 is weird"}),
                         [](const ::testing::TestParamInfo<Unfactored> &info) { return std::string(info.param.name); });

// The brute-force reference: sigma by a sieve, the divisors by trial
// division, and a table of the sums reachable with the divisors up to
// min(A, n), where A = sigma - 2n (a set sums to n exactly when the other
// proper divisors sum to A).
bool reference_semiperfect(uint64_t n, uint64_t sigma) {
  const uint64_t a = sigma - 2 * n, target = a < n ? a : n;
  std::vector<uint64_t> divisors;
  for (uint64_t d = 1; d * d <= n; ++d)
    if (n % d == 0) {
      divisors.push_back(d);
      if (d * d != n) divisors.push_back(n / d);
    }
  // Bit s of `bits`: some set of the divisors so far sums to s. Adding d
  // ORs in the bits shifted up by d, a whole word at a time, from the top
  // word down so that the words read are those from before d.
  const size_t words = target / 64 + 1;
  std::vector<uint64_t> bits(words, 0);
  bits[0] = 1;
  auto reached = [&] { return (bits[target / 64] >> (target % 64) & 1) != 0; };
  for (uint64_t d : divisors) {
    if (d > target || d == n) continue;
    const size_t q = d / 64, r = d % 64;
    for (size_t w = words; w-- > q;) {
      uint64_t shifted = bits[w - q] << r;
      if (r != 0 && w > q) shifted |= bits[w - q - 1] >> (64 - r);
      bits[w] |= shifted;
    }
    if (reached()) return true;
  }
  return reached();
}

// Every abundant number (or perfect) n <= limit, odd only or all, each in
// its turn: the verdict must be the reference's, and every certificate hold.
void cross_check(uint64_t limit, bool odd_only, uint64_t &checked, uint64_t &weird) {
  std::vector<uint64_t> sigma(limit + 1, 0);
  for (uint64_t d = 1; d <= limit; ++d)
    for (uint64_t m = d; m <= limit; m += d) sigma[m] += d;
  for (uint64_t n = odd_only ? 1 : 2; n <= limit; n += odd_only ? 2 : 1) {
    if (sigma[n] < 2 * n) continue;
    const bool semiperfect = reference_semiperfect(n, sigma[n]);
    const Verification v = verify_text(std::to_string(n), !odd_only);
    ++checked;
    ASSERT_STREQ(verdict_name(v.verdict), semiperfect ? "semiperfect" : "weird") << n << ": " << v.detail;
    if (semiperfect) {
      ASSERT_EQ(certificate_fault(n,
                                  [&] {
                                    std::string t;
                                    for (U128 d : v.certificate) t += (t.empty() ? "" : "+") + decimal(d);
                                    return t;
                                  }()),
                "")
          << n;
    } else {
      ++weird;
    }
  }
}

TEST(CrossCheck, EveryOddAbundantNumberUpTo10To7) {
  uint64_t checked = 0, weird = 0;
  cross_check(10000000, true, checked, weird);
  EXPECT_EQ(checked, 20661u);  // the odd abundant and perfect numbers up to 10^7, counted by the sieve
  EXPECT_EQ(weird, 0u);
}

TEST(CrossCheck, EveryAbundantNumberUpTo10To5) {
  uint64_t checked = 0, weird = 0;
  cross_check(100000, false, checked, weird);
  EXPECT_GT(weird, 100u);
}

}  // namespace
