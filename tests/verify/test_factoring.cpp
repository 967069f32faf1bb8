// Factoring from the digits alone: trial division, perfect powers, Pollard's
// rho, and a budget that runs out (the part left is then reported, never
// guessed). Expected factors are known primes: Mersenne primes 2^31-1,
// 2^61-1, 2^89-1, 2^127-1, the largest primes below 2^32 and 2^64, and the
// factors of 2^128-1.
#include <gtest/gtest.h>

#include <vector>

#include "tools/verify/claimed_number.h"
#include "tools/verify/factoring.h"

namespace {

const U128 M31 = (static_cast<U128>(1) << 31) - 1;
const U128 M61 = (static_cast<U128>(1) << 61) - 1;
const U128 M89 = (static_cast<U128>(1) << 89) - 1;
const U128 M127 = (static_cast<U128>(1) << 127) - 1;
const U128 P32 = (static_cast<U128>(1) << 32) - 5;  // largest prime below 2^32

struct Case {
  const char *name;
  std::vector<PrimeFactor> expected;
  bool probable;  // a factor above GMP's proven bound
};

U128 product(const std::vector<PrimeFactor> &f) {
  U128 n = 1;
  for (const PrimeFactor &pf : f)
    for (unsigned k = 0; k < pf.exponent; ++k) n *= pf.prime;
  return n;
}

class Factor : public ::testing::TestWithParam<Case> {};

TEST_P(Factor, FindsEveryPrimePower) {
  const Case &c = GetParam();
  Budget budget(30);
  const Factoring f = factor(product(c.expected), budget);
  ASSERT_TRUE(f.complete()) << factors_text(f.factors);
  ASSERT_EQ(f.factors.size(), c.expected.size()) << factors_text(f.factors);
  for (size_t k = 0; k < f.factors.size(); ++k) {
    EXPECT_TRUE(f.factors[k].prime == c.expected[k].prime) << factors_text(f.factors);
    EXPECT_EQ(f.factors[k].exponent, c.expected[k].exponent) << factors_text(f.factors);
  }
  EXPECT_EQ(f.probable, c.probable);
}

INSTANTIATE_TEST_SUITE_P(Numbers, Factor,
                         ::testing::Values(Case{"One", {}, false}, Case{"SmallOnly", {{3, 3}, {5, 1}, {7, 1}}, false},
                                           Case{"TwoTo128MinusOne",
                                                {{3, 1},
                                                 {5, 1},
                                                 {17, 1},
                                                 {257, 1},
                                                 {641, 1},
                                                 {65537, 1},
                                                 {274177, 1},
                                                 {6700417, 1},
                                                 {67280421310721ULL, 1}},
                                                false},
                                           Case{"LargePrime", {{M127, 1}}, true},
                                           Case{"PrimeBelowProvenBound", {{3, 1}, {M31, 1}}, false},
                                           Case{"TwoLargePrimes", {{P32, 1}, {M61, 1}}, true},
                                           Case{"SquareOfALargePrime", {{M61, 2}}, true},
                                           Case{"CubeTimesSmall", {{5, 1}, {M31, 3}}, false},
                                           Case{"SquareTimesPrime", {{M31, 1}, {P32, 2}}, false},
                                           Case{"ThreeLargePrimes", {{M31, 1}, {4294967279ULL, 1}, {P32, 1}}, false},
                                           Case{"Mersenne89TimesSmall", {{3, 2}, {M89, 1}}, true}),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// Two primes near 2^57 and 2^63 need hundreds of millions of rho steps: a
// budget of a fraction of a second leaves their product as the cofactor and
// keeps the small factors found before.
TEST(FactorBudget, LeavesWhatItCannotSplit) {
  const U128 hard = ((static_cast<U128>(1) << 57) - 13) * ((static_cast<U128>(1) << 63) - 25);
  Budget budget(0.2);
  const Factoring f = factor(105 * hard, budget);
  EXPECT_FALSE(f.complete());
  EXPECT_TRUE(f.cofactor == hard) << decimal(f.cofactor);
  EXPECT_EQ(factors_text(f.factors), "3*5*7");
  EXPECT_GT(f.rho_steps, 1000u);
  EXPECT_TRUE(budget.spent());
}

}  // namespace
