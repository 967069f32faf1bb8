// The probable-prime test: strong probable-prime tests to fixed bases and the
// strong Lucas test with Selfridge's parameters, checked against PARI/GP run
// as an independent oracle (its proven isprime, and a strong test and a
// strong Lucas test written in GP with matrix powers instead of our ladder).
// The native 64-bit test must reach the big-integer test's verdict on every
// case, and on a random differential.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gmp.h>

#include "primes/bpsw.h"
#include "primes/bpsw_native.h"
#include "state/search_state.h"
#include "support/fixture.h"
#include "support/gp_oracle.h"

namespace {

// The oracle's own strong probable-prime test and strong Lucas test with
// Selfridge's parameters (D = 5, -7, 9, ...; a gcd strictly between 1 and n
// means composite). The Lucas values come from powers of the matrix
// [P,-Q;1,0], whose first column at power k is (U_{k+1}, U_k), and
// V_k = 2 U_{k+1} - P U_k.
const char *const GP_TESTS = R"GP(
sp(n,a)={my(d=n-1,s=valuation(d,2),x); d>>=s; x=Mod(a,n)^d; if(x==1||x==-1,return(1)); for(r=1,s-1,x=x^2; if(x==-1,return(1))); 0};
selD(n)={my(D=5,g); while(1, g=gcd(n,abs(D)); if(g>1&&g<n,return(0)); if(kronecker(D,n)==-1,return(D)); D=if(D>0,-(D+2),-D+2))};
slprp(n)={my(D,Q,m,s,d,M,U,V);
  if(n<2,return(0)); if(n==2,return(1)); if(n%2==0,return(0)); if(issquare(n),return(0));
  D=selD(n); if(D==0,return(0));
  Q=(1-D)/4; m=n+1; s=valuation(m,2); d=m>>s;
  M=Mod([1,-Q;1,0],n)^d; U=M[2,1]; V=2*M[1,1]-M[2,1];
  if(U==0||V==0,return(1));
  for(r=1,s-1, M=M^2; V=2*M[1,1]-M[2,1]; if(V==0,return(1)));
  0};
)GP";

bool small_factor(uint64_t n) { return n % 3 == 0 || n % 5 == 0 || n % 7 == 0 || n % 11 == 0 || n % 13 == 0; }

bool is_prime_by_division(uint64_t n) {
  if (n < 2) return false;
  for (uint64_t d = 2; d * d <= n; ++d)
    if (n % d == 0) return false;
  return true;
}

class Bpsw : public ::testing::Test {
 protected:
  void SetUp() override {
    prepare_state();
    mpz_init(n_);
  }
  void TearDown() override { mpz_clear(n_); }

  int miller(uint64_t n, long a) {
    mpz_set_ui(n_, n);
    return is_strong_probable_prime(n_, a);
  }
  int lucas(uint64_t n) {
    mpz_set_ui(n_, n);
    return is_strong_lucas_probable_prime(n_);
  }
  // The big-integer verdict, checked against the native one on the way.
  int bpsw(uint64_t n) {
    mpz_set_ui(n_, n);
    const bool verdict = is_probable_prime(n_);
    EXPECT_EQ(bpsw_native(n), verdict) << "native and big-integer tests differ on " << n;
    return verdict;
  }

  mpz_t n_;
};

TEST_F(Bpsw, MillerCases) {
  struct Case {
    uint64_t n;
    long a;
    int expected;
  } cases[] = {
      // 2047 = 23 * 89 is the smallest strong pseudoprime to base 2.
      {2047, 2, 1},
      {2047, 3, 0},
      // A base below 2 is base 2: 2047 passes, 15 fails (base 1 or -1 as
      // such would pass 15, base 0 would fail 2047).
      {2047, 1, 1},
      {2047, 0, 1},
      {2047, -1, 1},
      {2047, -9, 1},
      {15, 1, 0},
      {15, 0, 0},
      {15, -1, 0},
      // When n divides the base, the base is raised by one: 7 mod 3, 8 mod
      // 7 and 62 mod 61 are all 1, so the test passes.
      {3, 6, 1},
      {7, 7, 1},
      {61, 61, 1},
      // 3,215,031,751 = 151 * 751 * 28,351 passes bases 2, 3, 5 and 7 but
      // not 61.
      {3215031751, 2, 1},
      {3215031751, 3, 1},
      {3215031751, 5, 1},
      {3215031751, 7, 1},
      {3215031751, 61, 0},
      // 4,759,123,141 = 48,781 * 97,561 passes bases 2, 7 and 61 but not 3.
      {4759123141, 2, 1},
      {4759123141, 7, 1},
      {4759123141, 61, 1},
      {4759123141, 3, 0},
      // 118,670,087,467 = 172,243 * 688,969 passes bases 2, 3, 5 and 7.
      {118670087467, 2, 1},
      {118670087467, 3, 1},
      {118670087467, 5, 1},
      {118670087467, 7, 1},
      // Primes pass every base; 2^64 - 59 is the largest prime below 2^64.
      {86028121, 2, 1},
      {86028157, 61, 1},
      {18446744073709551557ULL, 2, 1},
      {18446744073709551557ULL, 61, 1},
      {18446744073709551559ULL, 2, 0},
  };
  EXPECT_EQ(151ULL * 751 * 28351, 3215031751ULL);
  EXPECT_EQ(48781ULL * 97561, 4759123141ULL);
  EXPECT_EQ(172243ULL * 688969, 118670087467ULL);
  for (const Case &c : cases) EXPECT_EQ(miller(c.n, c.a), c.expected) << "n=" << c.n << " a=" << c.a;
}

// Every odd n up to 30,001 and the five bases used, against the oracle's
// strong test; n dividing the base is left to the case table above.
TEST_F(Bpsw, MillerAgreesWithOracleOnSmallNumbers) {
  const long bases[] = {2, 3, 5, 7, 61};
  std::vector<uint64_t> gp;
  ASSERT_TRUE(
      run_gp(std::string(GP_TESTS) +
                 "forstep(n=3,30001,2, my(m=0,b=[2,3,5,7,61]); for(i=1,5, if(b[i]%n && sp(n,b[i]), m+=2^(i-1)));"
                 " if(!isprime(n) && m, print(32*n+m)));\n",
             &gp));
  std::vector<int> mask(30002, 0);
  for (uint64_t v : gp) mask.at(v / 32) = static_cast<int>(v % 32);
  EXPECT_NE(mask[2047] & 1, 0) << "the oracle knows 2047 as a strong pseudoprime to base 2";
  for (uint64_t n = 3; n <= 30001; n += 2) {
    const bool prime = is_prime_by_division(n);
    for (int i = 0; i < 5; ++i) {
      if (static_cast<uint64_t>(bases[i]) % n == 0) continue;
      const int expected = prime ? 1 : (mask[n] >> i) & 1;
      ASSERT_EQ(miller(n, bases[i]), expected) << "n=" << n << " base " << bases[i];
    }
  }
}

TEST_F(Bpsw, DecisionOnTheKnownCases) {
  EXPECT_EQ(bpsw(86028121), 1);
  EXPECT_EQ(bpsw(86028157), 1);
  EXPECT_EQ(bpsw(3215031751), 0) << "rejected by base 61";
  EXPECT_EQ(bpsw(4759123141), 0) << "rejected by base 3";
  EXPECT_EQ(bpsw(118670087467), 0) << "rejected by the Lucas test";
  EXPECT_EQ(lucas(118670087467), 0);
  EXPECT_EQ(bpsw(18446744073709551557ULL), 1);
}

// Odd numbers free of 3, 5, 7, 11 and 13 in windows on both sides of each
// change of method and near the ends of the range, against the oracle's
// proven isprime (exact below 2^64).
TEST_F(Bpsw, DecisionAgreesWithOracleInWindows) {
  const uint64_t half = 20000;
  const uint64_t centres[] = {
      86028121 + half, 3215031751, 1ULL << 32, 4759123141, 118670087467, 1ULL << 62, 18446744073709551615ULL - half};
  std::string script;
  std::vector<std::pair<uint64_t, uint64_t>> windows;
  for (uint64_t c : centres) {
    const uint64_t lo = (c - half) | 1, hi = c + (half - 1);  // hi <= 2^64 - 1
    windows.push_back({lo, hi});
    script += "forprime(p=" + std::to_string(lo) + "," + std::to_string(hi) + ", print(p)); print(0);\n";
  }
  std::vector<uint64_t> gp;
  ASSERT_TRUE(run_gp(script, &gp));
  std::vector<std::set<uint64_t>> groups;
  ASSERT_TRUE(gp_groups(gp, std::size(windows), &groups));
  size_t group = 0;
  for (const auto &w : windows) {
    const std::set<uint64_t> &oracle_primes = groups[group++];
    EXPECT_GT(oracle_primes.size(), 100u);
    uint64_t tested = 0;
    for (uint64_t n = w.first;; n += 2) {
      if (!small_factor(n)) {
        ++tested;
        ASSERT_EQ(bpsw(n), oracle_primes.count(n) ? 1 : 0) << "n=" << n;
      }
      if (w.second - n < 2) break;
    }
    EXPECT_GT(tested, oracle_primes.size() * 2);
  }
}

// Composites built to pass the strong test to base 2: p(2p - 1) with both
// factors prime, including ones that pass every base of their range but one
// (and, above the large barrier, all of 2, 3, 5 and 7), and Chernick's
// Carmichael numbers (6k+1)(12k+1)(18k+1), found by the oracle in each range
// of the decision. For each the oracle gives its strong test to the five
// bases, its strong Lucas test and isprime.
TEST_F(Bpsw, ConstructedPseudoprimesAgreeWithOracle) {
  const std::string script = std::string(GP_TESTS) + R"GP(
inr(n,lo,hi)=n>=lo && n<=hi;
pq(lo,hi,dir,cnt,B)={my(r=List(),p=if(dir>0,sqrtint(lo\2),sqrtint(hi\2)+1),n,t=0);
  while(#r<cnt && t<3000000, t++; p=if(dir>0,nextprime(p+1),precprime(p-1)); n=p*(2*p-1);
    if(if(dir>0,n>hi,n<lo), break);
    if(inr(n,lo,hi) && isprime(2*p-1) && prod(i=1,#B,sp(n,B[i])), listput(r,n))); Vec(r)};
ch(lo,hi,dir,cnt,cnt2)={my(r=List(),r2=List(),k=if(dir>0,sqrtnint(lo\1296,3),sqrtnint(hi\1296,3)+1),n,t=0);
  while((#r<cnt || #r2<cnt2) && t<200000, t++; k+=dir; n=(6*k+1)*(12*k+1)*(18*k+1);
    if(if(dir>0,n>hi,n<lo), break);
    if(inr(n,lo,hi) && isprime(6*k+1)&&isprime(12*k+1)&&isprime(18*k+1),
      if(sp(n,2), if(#r2<cnt2,listput(r2,n)), if(#r<cnt,listput(r,n))))); concat(Vec(r),Vec(r2))};
code(n)={my(b=[2,3,5,7,61],m=0); for(i=1,5, if(sp(n,b[i]), m+=2^(i-1))); m+32*slprp(n)+64*isprime(n)};
L=[[2,7],[2,61]]; M=[[2,3,7],[2,5,7],[2,3,5]]; H=[[2,3,5,7]];
R=[[86028121,10^9,1,L],[86028121,4759123140,-1,L],[2^32,4759123140,1,L],[4759123141,118670087460,1,M],[4759123141,118670087460,-1,M],[118670087467,2^64-1,1,H],[2^62,2^64-1,1,H],[2^62,2^64-1,-1,H]];
for(i=1,#R, my(a=R[i],v=concat(pq(a[1],a[2],a[3],5,[2]), ch(a[1],a[2],a[3],3,2))); for(j=1,#a[4], v=concat(v,pq(a[1],a[2],a[3],2,a[4][j]))); print(i); print(#v); for(j=1,#v, print(v[j]); print(code(v[j]))));
)GP";
  std::vector<uint64_t> gp;
  ASSERT_TRUE(run_gp(script, &gp));
  const long bases[] = {2, 3, 5, 7, 61};
  size_t at = 0;
  int ranges = 0;
  std::set<uint64_t> low_masks, mid_masks, high_masks;  // bases 2, 3, 5, 7, 61 passed, as bits
  while (at + 1 < gp.size()) {
    ++ranges;
    const uint64_t range = gp[at], count = gp[at + 1];
    at += 2;
    ASSERT_LE(at + 2 * count, gp.size());
    int base2_passes = 0;
    for (uint64_t i = 0; i < count; ++i, at += 2) {
      const uint64_t n = gp[at], code = gp[at + 1];
      ASSERT_FALSE(small_factor(n)) << n;
      for (int b = 0; b < 5; ++b)
        EXPECT_EQ(miller(n, bases[b]), int((code >> b) & 1)) << "n=" << n << " base " << bases[b];
      EXPECT_EQ(lucas(n), int((code >> 5) & 1)) << "n=" << n;
      EXPECT_EQ(bpsw(n), int((code >> 6) & 1)) << "n=" << n << " in range " << range;
      base2_passes += static_cast<int>(code & 1);
      (n < 4759123140ULL ? low_masks : n < 118670087460ULL ? mid_masks : high_masks).insert(code & 31);
    }
    EXPECT_GE(base2_passes, 5) << "range " << range << " must exercise the tests after base 2";
  }
  EXPECT_EQ(ranges, 8);
  // Each base of a range must be the only one to reject some composite.
  EXPECT_TRUE(low_masks.count(1 + 8) && low_masks.count(1 + 16)) << "passing 2 and 7 / 2 and 61";
  EXPECT_TRUE(mid_masks.count(1 + 2 + 8) || mid_masks.count(1 + 2 + 8 + 16)) << "passing 2, 3, 7";
  EXPECT_TRUE(mid_masks.count(1 + 4 + 8) || mid_masks.count(1 + 4 + 8 + 16)) << "passing 2, 5, 7";
  EXPECT_TRUE(mid_masks.count(1 + 2 + 4) || mid_masks.count(1 + 2 + 4 + 16)) << "passing 2, 3, 5";
  EXPECT_TRUE(high_masks.count(15) || high_masks.count(31)) << "composites that only the Lucas test rejects";
}

TEST_F(Bpsw, LucasCases) {
  struct Case {
    uint64_t n;
    int expected;
  } cases[] = {
      {0, 0},
      {1, 0},
      {2, 1},
      {4, 0},
      {10, 0},
      {3, 1},
      {5, 1},
      {11, 1},
      {13, 1},
      // gcd(35, 5) = 5 rejects at once.
      {35, 0},
      // The three smallest strong Lucas pseudoprimes for these parameters.
      {5459, 1},
      {5777, 1},
      {10877, 1},
      // Perfect squares.
      {9, 0},
      {25, 0},
      {49, 0},
      {121, 0},
      {169, 0},
      {3 * 3 * 5 * 5, 0},
      {5777ULL * 5777, 0},
      {86028121, 1},
      {86028157, 1},
      {18446744073709551557ULL, 1},
  };
  for (const Case &c : cases) EXPECT_EQ(lucas(c.n), c.expected) << "n=" << c.n;
}

// For the square of a prime above the parameter bound no D has a Jacobi
// symbol of -1 nor a proper common factor, so only the square test keeps the
// parameter search from running to its bound (over a billion steps) and
// ending the run (the throwing finish double then fails the test).
TEST_F(Bpsw, LucasRejectsSquaresOfLargePrimes) {
  for (uint64_t p : {2147483647ULL, 2147483659ULL, 4294967291ULL}) {
    ASSERT_TRUE(is_prime_by_division(p));
    EXPECT_EQ(lucas(p * p), 0) << "n=" << p << "^2";
  }
}

TEST_F(Bpsw, LucasBelow10877AcceptsOnlyPrimesAndThreePseudoprimes) {
  for (uint64_t n = 3; n <= 10877; n += 2) {
    const bool expected = is_prime_by_division(n) || n == 5459 || n == 5777 || n == 10877;
    ASSERT_EQ(lucas(n), expected ? 1 : 0) << "n=" << n;
  }
}

// Every odd number up to 200,001 and windows near 2^62 and 2^64 (including
// numbers with small factors, which exercise the gcd rule) against the
// oracle's strong Lucas test.
TEST_F(Bpsw, LucasAgreesWithOracle) {
  const uint64_t top = 18446744073709551615ULL;
  const std::pair<uint64_t, uint64_t> ranges[] = {{3, 200001},
                                                  {118670087467 - 2000, 118670087467 + 2000},
                                                  {(1ULL << 62) - 1999, (1ULL << 62) + 2001},
                                                  {top - 4000, top}};
  std::string script = GP_TESTS;
  for (const auto &r : ranges)
    script += "forstep(n=" + std::to_string(r.first) + "," + std::to_string(r.second) +
              ",2, if(slprp(n), print(n))); print(0);\n";
  std::vector<uint64_t> gp;
  ASSERT_TRUE(run_gp(script, &gp));
  std::vector<std::set<uint64_t>> groups;
  ASSERT_TRUE(gp_groups(gp, std::size(ranges), &groups));
  size_t group = 0;
  for (const auto &r : ranges) {
    const std::set<uint64_t> &accepted = groups[group++];
    EXPECT_FALSE(accepted.empty());
    for (uint64_t n = r.first;; n += 2) {
      ASSERT_EQ(lucas(n), accepted.count(n) ? 1 : 0) << "n=" << n;
      if (r.second - n < 2) break;
    }
  }
}

// The oracle walks Selfridge's sequence with the gcd rule and confirms the
// choices, and the test they lead to accepts. For 11 the walk meets D = -11,
// whose gcd with 11 is 11 itself: no rejection, so the prime is accepted
// with D = 13.
TEST_F(Bpsw, SelfridgeParameterChoices) {
  std::vector<uint64_t> gp;
  ASSERT_TRUE(run_gp(std::string(GP_TESTS) + "print(selD(11)); print(gcd(11,11)); print(kronecker(-11,11));"
                                             "print(selD(86028121)); print(selD(86028157)); print(selD(5));\n",
                     &gp));
  ASSERT_EQ(gp.size(), 6u);
  EXPECT_EQ(static_cast<int64_t>(gp[0]), 13);
  EXPECT_EQ(gp[1], 11u);
  EXPECT_EQ(gp[2], 0u);
  EXPECT_EQ(static_cast<int64_t>(gp[3]), 17);
  EXPECT_EQ(static_cast<int64_t>(gp[4]), 5);
  EXPECT_EQ(static_cast<int64_t>(gp[5]), -7) << "5 passes D = 5 (gcd 5 = n)";
  EXPECT_EQ(lucas(11), 1);
  EXPECT_EQ(lucas(5), 1);
  EXPECT_EQ(lucas(86028121), 1);
  EXPECT_EQ(lucas(86028157), 1);
}

// Random odd numbers free of 3, 5, 7, 11 and 13 from 86,028,121 to 2^63,
// spread evenly over the bit lengths so that every regime of the test gets
// its share, and products of two primes of similar size, the composites
// that pass the most strong tests. The tool bench/bpsw_differential runs the
// same comparison over many millions.
TEST_F(Bpsw, NativeAgreesWithBigIntegerTestOnRandomNumbers) {
  std::mt19937_64 rng(20261216);
  uint64_t primes_seen = 0, draws = 0;
  auto check = [&](uint64_t n) {
    if (n < 86028121 || (n & 1) == 0 || small_factor(n)) return;
    ++draws;
    if (bpsw(n)) ++primes_seen;
    if (HasFailure()) FAIL() << "stopped at the first difference";
  };
  for (int i = 0; i < 300000 && !HasFailure(); ++i) {
    const int bits = 27 + static_cast<int>(rng() % 37);  // 2^26 .. 2^63
    check((rng() >> (64 - bits)) | 1 | (uint64_t(1) << (bits - 1)));
  }
  for (int i = 0; i < 20000 && !HasFailure(); ++i) {
    const int bits = 14 + static_cast<int>(rng() % 18);  // factors up to 2^31
    const uint64_t p = (rng() >> (64 - bits)) | 1 | (uint64_t(1) << (bits - 1));
    if (!is_prime_by_division(p)) continue;
    const uint64_t q = p + 2 * (1 + rng() % 1000);
    if (is_prime_by_division(q)) check(p * q);
  }
  EXPECT_GT(primes_seen, 1000u);
  EXPECT_GT(draws, 100000u);
}

// The code's own D, prime or composite, against the oracle's walk: every odd
// non-square from 3 to 2999 (D up to -23 and composites rejected by the gcd
// rule) and odd numbers around the table's end and the barriers.
TEST_F(Bpsw, SelfridgeParameterIsTheOraclesForEveryNumber) {
  std::vector<uint64_t> ns;
  for (uint64_t n = 3; n < 3000; n += 2) ns.push_back(n);
  for (uint64_t base : {86028121ULL, 4759123141ULL, 118670087467ULL, 18446744073709551557ULL})
    for (uint64_t k = 0; k < 40; k += 2) ns.push_back(base + k);
  std::string script = std::string(GP_TESTS) + "L=[";
  std::vector<uint64_t> tested;
  mpz_t n;
  mpz_init(n);
  for (uint64_t v : ns) {
    mpz_set_ui(n, v);
    if (mpz_perfect_square_p(n)) continue;
    script += (tested.empty() ? "" : ",") + std::to_string(v);
    tested.push_back(v);
  }
  script += "]; for(i=1,#L,print(selD(L[i])));\n";
  std::vector<uint64_t> gp;
  ASSERT_TRUE(run_gp(script, &gp));
  ASSERT_EQ(gp.size(), tested.size());
  for (size_t k = 0; k < tested.size(); ++k) {
    mpz_set_ui(n, tested[k]);
    EXPECT_EQ(selfridge_parameter(n), static_cast<int64_t>(gp[k])) << tested[k];
  }
  mpz_clear(n);
}

}  // namespace
