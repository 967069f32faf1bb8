// The scan for primes beyond the table: the next prime from an odd start,
// one prime step for every odd number passed over. Expected primes come from
// PARI/GP's nextprime and isprime, run as an independent oracle; the step
// count of a scan from c to q is (q - c) / 2.
#include <cerrno>
#include <cstdint>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "primes/prime_scan.h"
#include "state/search_state.h"
#include "support/fixture.h"
#include "support/gp_oracle.h"

namespace {


class PrimeScan : public ::testing::Test {
 protected:
  void SetUp() override { prepare_state(); }

  // Scans from c, checking that both counters count the same steps.
  uint64_t scan(uint64_t c, uint64_t *steps) {
    const uint64_t pp0 = S.prime_steps.total, res0 = S.prime_steps.since_policy;
    const uint64_t q = scan_prime_from(c, S.prime_steps);
    EXPECT_EQ(S.prime_steps.total - pp0, S.prime_steps.since_policy - res0) << "primepoint and pp_res counted differently from " << c;
    *steps = S.prime_steps.total - pp0;
    return q;
  }
};

TEST_F(PrimeScan, AtTheTableEnd) {
  std::vector<uint64_t> gp;
  ASSERT_TRUE(run_gp("print(nextprime(86028122)); print(isprime(86028121));\n", &gp));
  ASSERT_EQ(gp.size(), 2u);
  ASSERT_EQ(gp[0], 86028157u);
  ASSERT_EQ(gp[1], 1u);
  uint64_t steps = 0;
  // The successor of the last table prime: 86,028,123 .. 86,028,155 are
  // the 17 odd numbers passed over.
  EXPECT_EQ(scan(86028123, &steps), 86028157u);
  EXPECT_EQ(steps, 17u);
  // A start that is itself prime is accepted and costs nothing.
  EXPECT_EQ(scan(86028121, &steps), 86028121u);
  EXPECT_EQ(steps, 0u);
  EXPECT_EQ(scan(86028157, &steps), 86028157u);
  EXPECT_EQ(steps, 0u);
  // An even bound of 86,028,122 is raised to the odd start 86,028,123.
  const uint64_t bound = 86028122;
  EXPECT_EQ(scan(bound % 2 ? bound : bound + 1, &steps), 86028157u);
  EXPECT_EQ(steps, 17u);
}

// Composites free of 3, 5, 7, 11 and 13 that pass the strong test to base 2
// (and more): each is rejected and counted like any other candidate, both
// as the start and when the scan runs into it from the previous prime.
TEST_F(PrimeScan, PassesOverStrongPseudoprimes) {
  const uint64_t pseudo[] = {3215031751ULL, 4759123141ULL, 118670087467ULL};
  std::string script;
  for (uint64_t n : pseudo)
    script += "print(isprime(" + std::to_string(n) + ")); print(precprime(" + std::to_string(n) + ")); print(nextprime(" +
              std::to_string(n) + "));\n";
  std::vector<uint64_t> gp;
  ASSERT_TRUE(run_gp(script, &gp));
  ASSERT_EQ(gp.size(), 9u);
  for (int i = 0; i < 3; ++i) {
    const uint64_t n = pseudo[i], before = gp[3 * i + 1], after = gp[3 * i + 2];
    ASSERT_EQ(gp[3 * i], 0u) << n << " is composite";
    ASSERT_FALSE(n % 3 == 0 || n % 5 == 0 || n % 7 == 0 || n % 11 == 0 || n % 13 == 0);
    EXPECT_FALSE(passes_prime_screen(n)) << n;
    uint64_t steps = 0;
    EXPECT_EQ(scan(n, &steps), after) << "from " << n;
    EXPECT_EQ(steps, (after - n) / 2) << "from " << n;
    EXPECT_EQ(scan(before + 2, &steps), after) << "from " << before + 2;
    EXPECT_EQ(steps, (after - before - 2) / 2) << "from " << before + 2;
  }
}

// Random odd starts at many magnitudes, up to the largest prime below 2^64.
TEST_F(PrimeScan, AgreesWithOracleNextPrime) {
  const uint64_t largest = 18446744073709551557ULL;  // 2^64 - 59
  const struct {
    uint64_t lo, width;
  } bands[] = {{86028121, 100000},         {1000000000ULL, 1000000},      {3215000000ULL, 100000},
               {4294967296ULL - 50000, 100000}, {4759000000ULL, 200000},    {118670000000ULL, 200000},
               {1000000000000ULL, 1000000},  {1000000000000000ULL, 1000000}, {1ULL << 62, 1000000},
               {largest - 20000, 20000}};
  std::mt19937_64 rng(62);
  std::vector<uint64_t> starts = {largest - 58, largest - 2, largest};
  for (const auto &b : bands)
    for (int i = 0; i < 25; ++i) starts.push_back((b.lo + rng() % b.width) | 1);
  std::string script;
  for (uint64_t c : starts) script += "print(nextprime(" + std::to_string(c) + "));\n";
  std::vector<uint64_t> gp;
  ASSERT_TRUE(run_gp(script, &gp));
  ASSERT_EQ(gp.size(), starts.size());
  uint64_t total = 0;
  for (size_t i = 0; i < starts.size(); ++i) {
    uint64_t steps = 0;
    ASSERT_EQ(scan(starts[i], &steps), gp[i]) << "from " << starts[i];
    ASSERT_EQ(steps, (gp[i] - starts[i]) / 2) << "from " << starts[i];
    total += steps;
  }
  EXPECT_GT(total, starts.size()) << "the scans must pass over candidates";
}

// The screen (trial division, then the probable-prime test) on every odd
// number of a few windows, small factors included, against isprime.
TEST_F(PrimeScan, ScreenAgreesWithOracleIsPrime) {
  const std::pair<uint64_t, uint64_t> windows[] = {
      {86028121, 86048121}, {(1ULL << 62) + 1, (1ULL << 62) + 20001}, {18446744073709551615ULL - 20000, 18446744073709551615ULL}};
  std::string script;
  for (const auto &w : windows)
    script += "forprime(p=" + std::to_string(w.first) + "," + std::to_string(w.second) + ", print(p)); print(0);\n";
  std::vector<uint64_t> gp;
  ASSERT_TRUE(run_gp(script, &gp));
  std::vector<std::set<uint64_t>> groups;
  ASSERT_TRUE(gp_groups(gp, std::size(windows), &groups));
  size_t group = 0;
  for (const auto &w : windows) {
    const std::set<uint64_t> &oracle_primes = groups[group++];
    EXPECT_FALSE(oracle_primes.empty());
    const uint64_t before = S.prime_steps.total;
    for (uint64_t n = w.first;; n += 2) {
      ASSERT_EQ(passes_prime_screen(n), oracle_primes.count(n) == 1) << "n=" << n;
      if (w.second - n < 2) break;
    }
    EXPECT_EQ(S.prime_steps.total, before) << "the screen alone counts no step";
  }
}

}  // namespace
