// The table of the first 5,000,000 primes, its 1000-entry index and the two
// lookups the walk makes in it. Expected values come from PARI/GP, run as an
// independent oracle, and from the known values of the prime sequence.
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "primes/odd_sieve.h"
#include "primes/prime_table.h"
#include "state/search_state.h"
#include "support/fixture.h"
#include "support/gp_oracle.h"

namespace {

constexpr uint64_t LAST = 86028121;  // the 5,000,000th prime

class PrimeTable : public ::testing::Test {
 protected:
  void SetUp() override { prepare_state(); }

  // Prime steps counted by `f`, checked to be the same in both counters.
  template <class F>
  uint64_t steps_of(F f) {
    const uint64_t pp0 = S.primepoint.total, res0 = S.primepoint.since_policy;
    f();
    EXPECT_EQ(S.primepoint.total - pp0, S.primepoint.since_policy - res0)
        << "primepoint and pp_res counted differently";
    return S.primepoint.total - pp0;
  }

  // Position of the smallest table prime >= m by one plain binary search
  // over the whole table.
  static uint64_t plain_position(uint64_t m) {
    return static_cast<uint64_t>(std::lower_bound(primes.begin(), primes.end(), m) - primes.begin());
  }
};

TEST_F(PrimeTable, HoldsTheKnownValuesOfThePrimeSequence) {
  struct Case {
    uint64_t index, value;
  } cases[] = {{0, 2},
               {1, 3},
               {2, 5},
               {3, 7},
               {24, 97},
               {4999, 48611},
               {5000, 48619},
               {9999, 104729},
               {10000, 104743},
               {4999998, 86028113},
               {4999999, 86028121}};
  ASSERT_EQ(primes.size(), 5000000u);
  ASSERT_EQ(TABLE_PRIME_COUNT, 5000000u);
  for (const Case &c : cases) EXPECT_EQ(primes[c.index], c.value) << "primes[" << c.index << "]";
  ASSERT_EQ(primeseg.size(), 1000u);
  EXPECT_EQ(primeseg[0], 48611u);
  EXPECT_EQ(primeseg[1], 104729u);
  EXPECT_EQ(primeseg[999], LAST);
}

TEST_F(PrimeTable, IsStrictlyIncreasingWithNoZeroAndIndexesTheBlockEnds) {
  EXPECT_NE(primes[0], 0u);
  uint64_t bad = 0;
  for (size_t j = 1; j < primes.size(); ++j)
    if (primes[j] <= primes[j - 1] && bad++ < 5) ADD_FAILURE() << "not increasing at " << j;
  EXPECT_EQ(bad, 0u);
  for (uint64_t k = 0; k < 1000; ++k) ASSERT_EQ(primeseg[k], primes[5000 * k + 4999]) << "primeseg[" << k << "]";
}

// The whole table against the oracle: the number of primes up to the limit,
// and two fingerprints (the sum of the primes and the sum of position times
// prime, both mod 2^64) that change if any entry is wrong or out of place.
TEST_F(PrimeTable, MatchesTheOracleEntryForEntry) {
  std::vector<uint64_t> gp;
  ASSERT_TRUE(
      run_gp("print(primepi(86028121));\n"
             "my(s=0,w=0,i=0); forprime(p=2,86028121, i++; s+=p; w=(w+i*p)%2^64); print(i); print(s%2^64); print(w);\n",
             &gp));
  ASSERT_EQ(gp.size(), 4u);
  EXPECT_EQ(gp[0], 5000000u) << "primes up to the limit";
  EXPECT_EQ(gp[1], 5000000u);
  uint64_t s = 0, w = 0;
  for (size_t j = 0; j < primes.size(); ++j) {
    s += primes[j];
    w += (j + 1) * primes[j];  // wraps mod 2^64 like the oracle's sums
  }
  EXPECT_EQ(s, gp[2]) << "sum of the table";
  EXPECT_EQ(w, gp[3]) << "position-weighted sum of the table";
}

// Windows of the table compared prime for prime with the oracle's list,
// starting at the oracle's count of primes below the window.
TEST_F(PrimeTable, WindowsMatchTheOracle) {
  const std::pair<uint64_t, uint64_t> windows[] = {
      {1, 120000}, {43000000, 43060000}, {59999000, 60001000}, {86000000, 86028121}};
  std::string script;
  for (const auto &w : windows)
    script += "print(primepi(" + std::to_string(w.first - 1) + ")); forprime(p=" + std::to_string(w.first) + "," +
              std::to_string(w.second) + ", print(p)); print(0);\n";
  std::vector<uint64_t> gp;
  ASSERT_TRUE(run_gp(script, &gp));
  size_t at = 0;
  for (const auto &w : windows) {
    ASSERT_LT(at, gp.size());
    uint64_t j = gp[at++];
    const uint64_t start = j;
    while (at < gp.size() && gp[at] != 0) {
      ASSERT_LT(j, primes.size());
      ASSERT_EQ(primes[j], gp[at]) << "position " << j << " in window from " << w.first;
      ++j;
      ++at;
    }
    ASSERT_LT(at, gp.size());
    ++at;  // the window's end mark
    EXPECT_GT(j, start);
    // The table has no extra prime inside the window either.
    if (j < primes.size()) {
      EXPECT_GT(primes[j], w.second) << "window from " << w.first;
    }
  }
}

TEST_F(PrimeTable, SampledPositionsMatchTheOracleNthPrime) {
  std::mt19937_64 rng(20240601);
  std::vector<uint64_t> ns = {1, 2, 5000, 5001, 10000, 2500000, 4999999, 5000000};
  for (int i = 0; i < 12; ++i) ns.push_back(1 + rng() % 5000000);
  std::string script;
  for (uint64_t n : ns) script += "print(prime(" + std::to_string(n) + "));\n";
  std::vector<uint64_t> gp;
  ASSERT_TRUE(run_gp(script, &gp));
  ASSERT_EQ(gp.size(), ns.size());
  for (size_t i = 0; i < ns.size(); ++i) EXPECT_EQ(primes[ns[i] - 1], gp[i]) << "prime number " << ns[i];
}

TEST_F(PrimeTable, AtLeastLookupGivesPositionAndCountsOneStep) {
  struct Case {
    uint64_t m, position, prime;
  } cases[] = {
      {1, 0, 2},
      {2, 0, 2},
      {3, 1, 3},
      {4, 2, 5},
      {48610, 4999, 48611},
      {48611, 4999, 48611},  // the last entry of block 0
      {48612, 5000, 48619},  // the first entry of block 1
      {48619, 5000, 48619},
      {104729, 9999, 104729},
      {104730, 10000, 104743},
      {86028113, 4999998, 86028113},
      {86028114, 4999999, 86028121},
      {86028120, 4999999, 86028121},
      {86028121, 4999999, 86028121},
  };
  for (const Case &c : cases) {
    uint64_t j = 0;
    EXPECT_EQ(steps_of([&] { j = table_position_at_least(c.m, S.primepoint); }), 1u) << "m=" << c.m;
    EXPECT_EQ(j, c.position) << "m=" << c.m;
    if (j < primes.size()) {
      EXPECT_EQ(primes[j], c.prime) << "m=" << c.m;
    }
  }
}

// Every block boundary and a spread of random bounds against a plain binary
// search over the whole table; a sample of them also against the oracle.
TEST_F(PrimeTable, AtLeastLookupAgreesWithPlainSearchAndOracle) {
  std::vector<uint64_t> ms;
  for (uint64_t k = 0; k < 1000; ++k) {
    const uint64_t e = primeseg[k], f = primes[5000 * k];
    for (uint64_t m : {e - 1, e, e + 1, f - 1, f, f + 1})
      if (m >= 1 && m <= LAST) ms.push_back(m);
  }
  std::mt19937_64 rng(7);
  for (int i = 0; i < 200000; ++i) ms.push_back(1 + rng() % LAST);
  const uint64_t before = S.primepoint.total;
  for (uint64_t m : ms) {
    const uint64_t j = table_position_at_least(m, S.primepoint);
    ASSERT_EQ(j, plain_position(m)) << "m=" << m;
  }
  EXPECT_EQ(S.primepoint.total - before, ms.size()) << "one prime step per lookup";

  std::string script;
  std::vector<uint64_t> sample;
  for (size_t i = 0; i < ms.size(); i += ms.size() / 300) sample.push_back(ms[i]);
  // The oracle's prime count is slow, so only every 25th bound has its
  // position checked there too.
  for (size_t i = 0; i < sample.size(); ++i)
    script += "my(q=nextprime(" + std::to_string(sample[i]) + ")); print(q); print(" +
              (i % 25 == 0 ? "primepi(q)-1" : "0") + ");\n";
  std::vector<uint64_t> gp;
  ASSERT_TRUE(run_gp(script, &gp));
  ASSERT_EQ(gp.size(), 2 * sample.size());
  for (size_t i = 0; i < sample.size(); ++i) {
    const uint64_t j = table_position_at_least(sample[i], S.primepoint);
    ASSERT_LT(j, primes.size());
    EXPECT_EQ(primes[j], gp[2 * i]) << "m=" << sample[i];
    if (i % 25 == 0) {
      EXPECT_EQ(j, gp[2 * i + 1]) << "m=" << sample[i];
    }
  }
}

TEST_F(PrimeTable, NextPrimeInsideTheTableIsOneStep) {
  std::mt19937_64 rng(11);
  std::vector<uint64_t> js = {0, 1, 4998, 4999, 5000, 9999, 4999997, 4999998};
  for (int i = 0; i < 1000; ++i) js.push_back(rng() % 4999999);
  for (uint64_t j : js) {
    uint64_t q = 0;
    ASSERT_EQ(steps_of([&] { q = next_prime_after(primes[j], j, S.primepoint); }), 1u) << "j=" << j;
    ASSERT_EQ(q, primes[j + 1]) << "j=" << j;
  }
  uint64_t q = 0;
  EXPECT_EQ(steps_of([&] { q = next_prime_after(86028113, 4999998, S.primepoint); }), 1u);
  EXPECT_EQ(q, LAST);
}

// Past the table's end the next prime comes from the scan: the 17 odd
// numbers 86,028,123 .. 86,028,155 are composite and each counts a step.
TEST_F(PrimeTable, NextPrimeAfterTheTableEndIsScanned) {
  std::vector<uint64_t> gp;
  ASSERT_TRUE(run_gp("my(a=nextprime(86028158)); print(nextprime(86028122)); print(a); print(nextprime(a+1));\n", &gp));
  ASSERT_EQ(gp.size(), 3u);
  ASSERT_EQ(gp[0], 86028157u);

  uint64_t q = 0;
  EXPECT_EQ(steps_of([&] { q = next_prime_after(LAST, 4999999, S.primepoint); }), 17u);
  EXPECT_EQ(q, 86028157u);

  // A prime beyond the table (its position lies past the table's end).
  EXPECT_EQ(steps_of([&] { q = next_prime_after(86028157, 5000000, S.primepoint); }), (gp[1] - 86028159) / 2);
  EXPECT_EQ(q, gp[1]);
  EXPECT_EQ(steps_of([&] { q = next_prime_after(gp[1], 5000001, S.primepoint); }), (gp[2] - gp[1] - 2) / 2);
  EXPECT_EQ(q, gp[2]);
}

}  // namespace

namespace {

// A run fills the table only as far as its lookups reach, and every lookup
// answers as it would on the whole table. ctest runs each test in a process
// of its own, where the table starts empty. The table is filled one sieve
// segment at a time: the first holds the odd numbers up to 147,841 (13,665
// primes, the last 147,827), the second those up to 295,681 (25,661 primes
// in all, the last 295,663).
TEST(PrimeTableOnDemand, FillsOnlyWhatTheLookupsReachAndAnswersAsTheWholeTable) {
  if (prime_table_filled() != 0) GTEST_SKIP() << "the table was filled by an earlier test of this process";
  Tally steps;
  enum Kind { AT_LEAST, NEXT, PRIME };
  struct Lookup {
    Kind kind;
    uint64_t arg, answer;
  };
  auto run = [&](Lookup &l) {
    switch (l.kind) {
      case AT_LEAST:
        l.answer = table_position_at_least(l.arg, steps);
        break;
      case NEXT:
        l.answer = next_prime_after(table_prime(l.arg), l.arg, steps);
        break;
      case PRIME:
        l.answer = table_prime(l.arg);
        break;
    }
  };
  // The first segment; then a bound whose prime (139,907, position 13,000)
  // lies in the block that segment leaves half filled.
  std::vector<Lookup> lookups = {{PRIME, 0, 0}, {AT_LEAST, 139907, 0}};
  for (Lookup &l : lookups) run(l);

  // A window sieved by every prime up to the last one filled so far (the
  // window lies above that prime's square): its survivors are the numbers
  // with no odd factor up to the limit.
  ASSERT_EQ(prime_table_filled(), 25661u);
  const uint64_t base = 87500000001, count = 300, limit = 295663;
  uint64_t bits[5];
  sieve_odd_window(base, count, limit, bits);
  for (uint64_t t = 0; t < count; ++t) {
    const uint64_t n = base + 2 * t;
    bool survivor = true;
    for (uint64_t d = 3; d <= limit && d * d <= n; d += 2) survivor = survivor && n % d != 0;
    ASSERT_EQ((bits[t >> 6] >> (t & 63)) & 1, survivor ? 1u : 0u) << n;
  }

  // Scattered, within the first 1,000,000 numbers: block ends (48,611 is the
  // 5000th prime), segment ends, lookups backwards.
  std::vector<Lookup> more = {{NEXT, 2, 0},          {AT_LEAST, 48611, 0}, {AT_LEAST, 48612, 0},  {PRIME, 4999, 0},
                              {PRIME, 5000, 0},      {NEXT, 13664, 0},     {AT_LEAST, 295664, 0}, {NEXT, 25000, 0},
                              {AT_LEAST, 999999, 0}, {AT_LEAST, 7, 0},     {NEXT, 4998, 0}};
  for (Lookup &l : more) run(l);
  lookups.insert(lookups.end(), more.begin(), more.end());
  const uint64_t small_fill = prime_table_filled();
  EXPECT_GT(small_fill, 78498u) << "the primes below 1,000,000 are filled";
  EXPECT_LT(small_fill, 200000u) << "the table is filled far beyond the lookups";
  EXPECT_EQ(primeseg[small_fill / 5000], UINT64_MAX) << "the block being filled has an index entry";

  // Deep into the table, then its last entries.
  std::vector<Lookup> deep = {
      {AT_LEAST, 60000000, 0}, {NEXT, 3000000, 0}, {PRIME, 4999999, 0}, {NEXT, 4999998, 0}, {AT_LEAST, 86028121, 0}};
  for (Lookup &l : deep) run(l);
  lookups.insert(lookups.end(), deep.begin(), deep.end());

  fill_prime_table();
  ASSERT_EQ(prime_table_filled(), TABLE_PRIME_COUNT);
  for (const Lookup &l : lookups) {
    uint64_t expected = 0;
    switch (l.kind) {
      case AT_LEAST:
        expected = static_cast<uint64_t>(std::lower_bound(primes.begin(), primes.end(), l.arg) - primes.begin());
        break;
      case NEXT:
        expected = primes[l.arg + 1];
        break;
      case PRIME:
        expected = primes[l.arg];
        break;
    }
    EXPECT_EQ(l.answer, expected) << "lookup " << l.kind << " of " << l.arg;
  }
  EXPECT_EQ(primes[4999999], LAST);
  for (uint64_t k = 0; k < 1000; ++k) ASSERT_EQ(primeseg[k], primes[5000 * k + 4999]) << "primeseg[" << k << "]";
}

}  // namespace
