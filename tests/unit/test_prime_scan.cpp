// The scan for primes beyond the table: the next prime from an odd start,
// one prime step for every odd number passed over. Expected primes come from
// PARI/GP's nextprime and isprime, run as an independent oracle; the step
// count of a scan from c to q is (q - c) / 2.
#include <unistd.h>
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

#include "primes/odd_sieve.h"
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
    const uint64_t pp0 = S.primepoint.total, res0 = S.primepoint.since_policy;
    const uint64_t q = scan_prime_from(c, S.primepoint);
    EXPECT_EQ(S.primepoint.total - pp0, S.primepoint.since_policy - res0)
        << "primepoint and pp_res counted differently from " << c;
    *steps = S.primepoint.total - pp0;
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
    script += "print(isprime(" + std::to_string(n) + ")); print(precprime(" + std::to_string(n) +
              ")); print(nextprime(" + std::to_string(n) + "));\n";
  std::vector<uint64_t> gp;
  ASSERT_TRUE(run_gp(script, &gp));
  ASSERT_EQ(gp.size(), 9u);
  for (size_t i = 0; i < 3; ++i) {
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
  } bands[] = {
      {86028121, 100000},      {1000000000ULL, 1000000},  {3215000000ULL, 100000},     {4294967296ULL - 50000, 100000},
      {4759000000ULL, 200000}, {118670000000ULL, 200000}, {1000000000000ULL, 1000000}, {1000000000000000ULL, 1000000},
      {1ULL << 62, 1000000},   {largest - 20000, 20000}};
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
  const std::pair<uint64_t, uint64_t> windows[] = {{86028121, 86048121},
                                                   {(1ULL << 62) + 1, (1ULL << 62) + 20001},
                                                   {18446744073709551615ULL - 20000, 18446744073709551615ULL}};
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
    const uint64_t before = S.primepoint.total;
    for (uint64_t n = w.first;; n += 2) {
      ASSERT_EQ(passes_prime_screen(n), oracle_primes.count(n) == 1) << "n=" << n;
      if (w.second - n < 2) break;
    }
    EXPECT_EQ(S.primepoint.total, before) << "the screen alone counts no step";
  }
}

// The next prime from odd c by the screen alone, one odd number at a time:
// the reference for the sieved scan.
uint64_t next_by_screen(uint64_t c) {
  while (!passes_prime_screen(c)) c += 2;
  return c;
}

// The sieved scan against the screen, as the walk asks it: runs of
// consecutive successors (crossing window ends as the windows grow), several
// runs interleaved (one per slot), and jumps to fresh starts, at magnitudes
// on both sides of 86,028,121^2 = 7,400,836,602,106,641 and up to 2^63.
TEST_F(PrimeScan, SievedScanAgreesWithTheScreenOnInterleavedRuns) {
  const uint64_t square = 86028121ULL * 86028121ULL;
  const uint64_t starts[] = {86028123, 1000000007,      1600000000000001ULL, square - 3000000,   square - 1000,
                             square,   square + 400000, (1ULL << 62) + 1,    (1ULL << 63) - 9999};
  std::mt19937_64 rng(2026);
  for (size_t first = 0; first + 2 < std::size(starts) + 2; first += 3) {
    // Three runs side by side, with more runs than the scan keeps windows
    // for every now and then: a fresh jump somewhere else.
    std::vector<uint64_t> cur;
    for (size_t k = first; k < first + 3 && k < std::size(starts); ++k) cur.push_back(starts[k]);
    for (int step = 0; step < 1500; ++step) {
      const size_t r = rng() % cur.size();
      uint64_t n = 0;
      const uint64_t expected = next_by_screen(cur[r]);
      ASSERT_EQ(scan(cur[r], &n), expected) << "from " << cur[r];
      ASSERT_EQ(n, (expected - cur[r]) / 2) << "from " << cur[r];
      cur[r] = expected + 2;
      if (step % 97 == 0) {
        const uint64_t jump = (starts[rng() % std::size(starts)] + 2 * (rng() % 100000)) | 1;
        ASSERT_EQ(scan(jump, &n), next_by_screen(jump)) << "jump to " << jump;
      }
    }
  }
}

// A window sieved by every table prime up to its square root holds exactly
// the primes: the smallest composite that the table cannot strike is the
// square of the first prime beyond it, 86,028,157^2, so up to there (above
// 86,028,121^2) the sieve alone decides. Above it the survivors that the
// screen rejects are exactly the products of two primes beyond the table.
TEST_F(PrimeScan, FullSieveDecidesAloneBelowTheSquareOfTheFirstPrimeBeyondTheTable) {
  const uint64_t last = 86028121, first_beyond = 86028157, square = first_beyond * first_beyond;
  const uint64_t count = 150000;
  // Odd bases, as count is even: around the last table prime's square, around
  // the first unstruck square, and around the next product of two primes
  // beyond the table.
  const uint64_t next_product = first_beyond * next_by_screen(first_beyond + 2);
  for (const uint64_t base : {last * last - count, square - count, next_product - count}) {
    std::vector<uint64_t> bits((count + 63) / 64);
    sieve_odd_window(base, count, last, bits.data());
    std::set<uint64_t> products;  // p q in the window, first_beyond <= p <= q primes
    const uint64_t hi = base + 2 * (count - 1);
    for (uint64_t p = first_beyond; p * p <= hi; p = next_by_screen(p + 2))
      for (uint64_t q = next_by_screen(std::max(p, (base + p - 1) / p) | 1); p * q <= hi; q = next_by_screen(q + 2))
        products.insert(p * q);
    size_t primes_seen = 0;
    for (uint64_t t = 0; t < count; ++t) {
      const uint64_t n = base + 2 * t;
      const bool survivor = (bits[t >> 6] >> (t & 63)) & 1;
      const bool prime = passes_prime_screen(n);
      primes_seen += prime;
      ASSERT_EQ(survivor, prime || products.count(n) == 1) << "n=" << n;
    }
    EXPECT_GT(primes_seen, 1000u);
    if (hi < square) {
      EXPECT_TRUE(products.empty());
      EXPECT_FALSE((bits[(last * last - base) / 2 / 64] >> ((last * last - base) / 2 % 64)) & 1)
          << "struck by the table";
    } else if (base <= square) {
      EXPECT_TRUE(products.count(square)) << "the square itself survives";
    } else {
      EXPECT_TRUE(products.count(next_product));
    }
  }
}

}  // namespace
