// The bounded divisor list, its guard on the total divisor count,
// its counters and to_u128. Candidates are put into the slots of the global
// search state by hand (slots 1..slotptr), as the walk would leave them.
#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <error_numbers.h>
#include <gmp.h>

#include "support/candidates.h"
#include "support/fixture.h"

#include "primes/prime_table.h"
#include "state/search_state.h"
#include "weird/divisors.h"

namespace {

// The values go out as decimal text, so a list can be held against literals written in the test.
// The array is read up to divisor_cnt, as entries beyond it are not part of the list.
std::vector<std::string> list_now() {
  std::vector<std::string> v;
  for (uint32_t k = 0; k < divisor_cnt; ++k) v.push_back(decimal(divisors[k]));
  return v;
}

// Gives an expected list the same decimal form as list_now, so that the two can be compared
// directly.
std::vector<std::string> decs(const std::vector<U128> &in) {
  std::vector<std::string> v;
  for (U128 x : in) v.push_back(decimal(x));
  return v;
}

// Every divisor of the candidate in the slots, by brute force over all
// exponent vectors, sorted.
std::vector<U128> all_divisors(const std::vector<PrimePower> &f) {
  // The list starts as the divisors of 1 and grows by a factor e + 1 with each prime power: for
  // 3^3 * 5 * 7 it holds 1, 4, 8, then 16 entries.
  std::vector<U128> d{1};
  for (const PrimePower &pp : f) {
    std::vector<U128> next;
    for (U128 x : d) {
      U128 w = 1;
      // k starts at 0, where w is 1, so x itself is carried over. The product left in w after the
      // last round is not used.
      for (uint32_t k = 0; k <= pp.e; ++k) {
        next.push_back(x * w);
        w *= pp.p;
      }
    }
    d.swap(next);
  }
  // The products come out grouped by prime, not by size. expected_list keeps the order it is
  // given, so the sorting has to happen here.
  std::sort(d.begin(), d.end());
  return d;
}

// Expects `all` in ascending order. The candidate n is left out even when the bound lets it in, so
// a bound of n or more gives tau(n) - 1 entries.
std::vector<U128> expected_list(const std::vector<U128> &all, U128 n, U128 bound) {
  std::vector<U128> v;
  for (U128 x : all)
    if ((x <= bound || x == 1) && x != n) v.push_back(x);  // entry 0 is 1 whatever the bound
  return v;
}

class Divisors : public AbundiaTest {};

// --- to_u128 -------------------------------------------------------------

TEST_F(Divisors, ToU128IsExactBelow2To128AndReducesAbove) {
  // The values sit on both sides of 2^64 and 2^128, where a second 64-bit half begins and where
  // the result no longer fits. Above 2^128 the low 128 bits remain, so 2^128 + 5 gives 5.
  mpz_t x;
  mpz_init(x);
  const U128 two64 = static_cast<U128>(1) << 64;

  mpz_set_ui(x, 0);
  EXPECT_TRUE(mpz_to_u128(x) == 0);
  mpz_set_ui(x, 1);
  EXPECT_TRUE(mpz_to_u128(x) == 1);
  mpz_set_str(x, "18446744073709551615", 10);  // 2^64 - 1
  EXPECT_TRUE(mpz_to_u128(x) == two64 - 1);
  mpz_set_str(x, "18446744073709551616", 10);  // 2^64
  EXPECT_TRUE(mpz_to_u128(x) == two64);
  mpz_set_str(x, "340282366920938463463374607431768211455", 10);  // 2^128 - 1
  EXPECT_TRUE(mpz_to_u128(x) == ~static_cast<U128>(0));
  mpz_set_str(x, "340282366920938463463374607431768211456", 10);  // 2^128
  EXPECT_TRUE(mpz_to_u128(x) == 0);
  mpz_set_str(x, "340282366920938463463374607431768211461", 10);  // 2^128 + 5
  EXPECT_TRUE(mpz_to_u128(x) == 5);
  // This value has bits in both 64-bit halves, so losing or swapping one would show.
  mpz_set_str(x, "123456789012345678901234567890", 10);
  EXPECT_EQ(decimal(mpz_to_u128(x)), "123456789012345678901234567890");
  mpz_clear(x);
}

// --- worked examples -----------------------------------------------------

TEST_F(Divisors, Example945Bound30) {
  load_candidate({{3, 3}, {5, 1}, {7, 1}});
  ASSERT_TRUE(loaded.n == 945);
  // Starting from values other than 0 shows that the call adds the list's length to both counters
  // instead of setting them: 1000 + 8 = 1008 and 7 + 8 = 15.
  S.workpoint.total = 1000;
  S.workpoint.since_policy = 7;
  ASSERT_TRUE(generate_divisors(S, loaded.n, 30));
  EXPECT_EQ(list_now(), (std::vector<std::string>{"1", "3", "5", "7", "9", "15", "21", "27"}));
  EXPECT_EQ(divisor_cnt, 8u);
  EXPECT_EQ(S.workpoint.total, 1008u);
  EXPECT_EQ(S.workpoint.since_policy, 15u);
  EXPECT_FALSE(file_exists("err.txt"));
}

TEST_F(Divisors, Example1575Bound74) {
  load_candidate({{3, 2}, {5, 2}, {7, 1}});
  // The next divisor of 1575 is 75, so a bound of 74 stops just short of it and leaves 11 entries.
  ASSERT_TRUE(generate_divisors(S, loaded.n, 74));
  EXPECT_EQ(list_now(), (std::vector<std::string>{"1", "3", "5", "7", "9", "15", "21", "25", "35", "45", "63"}));
  EXPECT_EQ(divisor_cnt, 11u);
  EXPECT_EQ(S.workpoint.total, 11u);
  EXPECT_EQ(S.workpoint.since_policy, 11u);
}

// --- bounds --------------------------------------------------------------

TEST_F(Divisors, BoundBelowTheSmallestPrimeGivesTheListOne) {
  for (U128 bound : {static_cast<U128>(0), static_cast<U128>(1), static_cast<U128>(2)}) {
    load_candidate({{3, 3}, {5, 1}, {7, 1}});
    divisors[1] = 12345;  // whatever was there stays beyond the list
    // Taken anew in each round, because the counter runs on over the three calls.
    const uint64_t wp = S.workpoint.total;
    ASSERT_TRUE(generate_divisors(S, loaded.n, bound));
    EXPECT_EQ(divisor_cnt, 1u) << "bound " << decimal(bound);
    EXPECT_TRUE(divisors[0] == 1);
    EXPECT_EQ(S.workpoint.total, wp + 1);
  }
  // Three lists of one entry each: even a bound of 0 costs one unit of work.
  EXPECT_EQ(S.workpoint.since_policy, 3u);
  // A larger smallest prime, bound just below it.
  load_candidate({{101, 2}, {103, 1}});
  ASSERT_TRUE(generate_divisors(S, loaded.n, 100));
  EXPECT_EQ(list_now(), (std::vector<std::string>{"1"}));
}

// The bound is inclusive: 27 is listed at bound 27 and gone at 26. The work added is the length of
// the list, 8, then 7, then 2.
TEST_F(Divisors, BoundEqualToADivisorIncludesIt) {
  load_candidate({{3, 3}, {5, 1}, {7, 1}});
  ASSERT_TRUE(generate_divisors(S, loaded.n, 27));
  EXPECT_EQ(list_now(), (std::vector<std::string>{"1", "3", "5", "7", "9", "15", "21", "27"}));
  ASSERT_TRUE(generate_divisors(S, loaded.n, 26));
  EXPECT_EQ(list_now(), (std::vector<std::string>{"1", "3", "5", "7", "9", "15", "21"}));
  ASSERT_TRUE(generate_divisors(S, loaded.n, 3));
  EXPECT_EQ(list_now(), (std::vector<std::string>{"1", "3"}));
  EXPECT_EQ(S.workpoint.total, 8u + 7u + 2u);
}

TEST_F(Divisors, BoundAtOrAboveTheCandidateDropsIt) {
  load_candidate({{3, 3}, {5, 1}, {7, 1}});  // 945, tau = 16
  const std::vector<std::string> proper{"1",  "3",  "5",  "7",   "9",   "15",  "21", "27",
                                        "35", "45", "63", "105", "135", "189", "315"};
  ASSERT_TRUE(generate_divisors(S, loaded.n, 945));
  EXPECT_EQ(list_now(), proper);
  EXPECT_EQ(S.workpoint.total, 15u) << "tau(n) - 1";
  ASSERT_TRUE(generate_divisors(S, loaded.n, 946));
  EXPECT_EQ(list_now(), proper);
  // With the largest U128 as the bound, code that added to it or multiplied it would wrap around
  // and cut the list short.
  ASSERT_TRUE(generate_divisors(S, loaded.n, ~static_cast<U128>(0)));
  EXPECT_EQ(list_now(), proper);
  ASSERT_TRUE(generate_divisors(S, loaded.n, 944));  // n not generated at all
  EXPECT_EQ(list_now(), proper);
  // Four calls of 15 entries each. The dropped candidate is not counted as work, whether it was
  // generated, as at 945, or not, as at 944.
  EXPECT_EQ(S.workpoint.total, 60u);
  EXPECT_EQ(S.workpoint.since_policy, 60u);
}

TEST_F(Divisors, PrimeCandidateWithBoundAboveItHasTheListOne) {
  load_candidate({{3, 1}});  // L = 2 before the drop: 1, 3
  ASSERT_TRUE(generate_divisors(S, loaded.n, 3));
  EXPECT_EQ(list_now(), (std::vector<std::string>{"1"}));
  EXPECT_EQ(S.workpoint.total, 1u);
  load_candidate({{3, 2}});  // L = 3: 1, 3, 9
  ASSERT_TRUE(generate_divisors(S, loaded.n, 100));
  EXPECT_EQ(list_now(), (std::vector<std::string>{"1", "3"}));
  // 1 from the first candidate and 2 from the second, as the counter is not set back in between.
  EXPECT_EQ(S.workpoint.total, 3u);
}

TEST_F(Divisors, CandidateAbove2To64IsExact) {
  // 3^40 * 5 * 7 > 2^64; bound >= n lists all 163 proper divisors.
  const std::vector<PrimePower> f{{3, 40}, {5, 1}, {7, 1}};
  // 3^40 itself is still below 2^64, but 3^40 * 5 is not, so the list has entries on both sides.
  // The divisors number 41 * 2 * 2 = 164, one of them n.
  load_candidate(f);
  const U128 n = loaded.n;
  ASSERT_TRUE(n > (static_cast<U128>(1) << 64));
  ASSERT_TRUE(generate_divisors(S, loaded.n, n));
  const std::vector<U128> all = all_divisors(f);
  EXPECT_EQ(list_now(), decs(expected_list(all, n, n)));
  EXPECT_EQ(divisor_cnt, 163u);
}

// --- the guard on the total divisor count --------------------------------

TEST_F(Divisors, TwentyDistinctPrimesPassTheGuard) {
  const std::vector<PrimePower> f = odd_primes(20);  // 2^20 divisors in all
  load_candidate(f);
  // The guard goes by all divisors of the candidate, not by those within the bound. 2^20 is the
  // largest count it lets through.
  ASSERT_TRUE(generate_divisors(S, loaded.n, 1000));
  const std::vector<U128> all = all_divisors(f);
  EXPECT_EQ(list_now(), decs(expected_list(all, loaded.n, 1000)));
  EXPECT_FALSE(file_exists("err.txt"));
}

TEST_F(Divisors, TwentyDistinctPrimesWithAnUnboundedListFillTheArray) {
  // Every one of the 2^20 entries is generated; n itself is dropped.
  const std::vector<PrimePower> f = odd_primes(20);
  load_candidate(f);
  const U128 n = loaded.n;
  ASSERT_TRUE(generate_divisors(S, loaded.n, n));
  EXPECT_EQ(divisor_cnt, DIVISOR_CAPACITY - 1);
  EXPECT_EQ(S.workpoint.total, DIVISOR_CAPACITY - 1);
  EXPECT_TRUE(divisors[DIVISOR_CAPACITY - 1] == n) << "n is generated as the last entry and dropped";
  // One flag stands for about a million comparisons. The strict order also rules out duplicates.
  bool ascending = true;
  for (uint32_t k = 1; k < divisor_cnt; ++k)
    if (!(divisors[k - 1] < divisors[k])) ascending = false;
  EXPECT_TRUE(ascending);
  EXPECT_TRUE(divisors[0] == 1 && divisors[1] == 3);
}

TEST_F(Divisors, ExponentsAtTheLimitPassTheGuard) {
  // 18 primes with exponent 1 and one with exponent 3: 2^18 * 4 = 2^20.
  std::vector<PrimePower> f = odd_primes(19);
  f[0].e = 3;
  load_candidate(f);
  EXPECT_TRUE(generate_divisors(S, loaded.n, 50));
  EXPECT_FALSE(file_exists("err.txt"));
}

// The candidate passed in must have more than 2^20 divisors. A refusal has to come before anything
// is written: the list, its length and the counters are given marked values after loading and must
// all come back unchanged. err.txt must not exist beforehand, as its whole content is compared
// with one line.
void expect_refusal(const std::vector<PrimePower> &f) {
  load_candidate(f);
  // A previous list and counters that must survive the refusal.
  for (uint32_t k = 0; k < 5; ++k) divisors[k] = 1000 + k;
  divisor_cnt = 5;
  S.workpoint.total = 777;
  S.workpoint.since_policy = 77;
  S.checksum = 33;
  S.p_cnt = 3;
  EXPECT_FALSE(generate_divisors(S, loaded.n, ~static_cast<U128>(0)));
  EXPECT_EQ(divisor_cnt, 5u);
  for (uint32_t k = 0; k < 5; ++k) EXPECT_TRUE(divisors[k] == 1000 + k) << k;
  EXPECT_EQ(S.workpoint.total, 777u);
  EXPECT_EQ(S.workpoint.since_policy, 77u);
  EXPECT_EQ(S.checksum, 33u);
  EXPECT_EQ(S.p_cnt, 3u);
  EXPECT_EQ(read_file("err.txt"), decimal(loaded.n) + ": too many divisors\n");
}

TEST_F(Divisors, TwentyOneDistinctPrimesAreRefusedWithOneLine) { expect_refusal(odd_primes(21)); }

TEST_F(Divisors, ExponentsAboveTheLimitAreRefused) {
  // 2^18 * 5 > 2^20.
  std::vector<PrimePower> f = odd_primes(19);
  f[0].e = 4;
  expect_refusal(f);
}

TEST_F(Divisors, RefusalLinesAreAppendedNeverTruncated) {
  write_file("err.txt", "earlier line\n");
  // A bound of 10 would give a list of just 1, 3, 5 and 7, yet the candidate is refused, and each
  // call adds its own line.
  load_candidate(odd_primes(21));
  EXPECT_FALSE(generate_divisors(S, loaded.n, 10));
  EXPECT_FALSE(generate_divisors(S, loaded.n, 10));
  const std::string line = "1608822383670336453949542277065: too many divisors\n";  // product of 3..79
  EXPECT_EQ(read_file("err.txt"), "earlier line\n" + line + line);
}

// --- against brute force -------------------------------------------------

TEST_F(Divisors, MatchesBruteForceForAllSmallNumbersAndManyBounds) {
  std::mt19937_64 rng(12345);
  uint64_t expected_work = 0;
  // Starts at 2, since 1 has no prime factor for f[0]. From 2 on, brute holds at least the 1, so
  // the remainder by its size below is defined.
  for (uint64_t n = 2; n <= 4000; ++n) {
    const std::vector<PrimePower> f = factorize(n);
    load_candidate(f);
    std::vector<uint64_t> brute;  // proper divisors by trial division
    for (uint64_t d = 1; d < n; ++d)
      if (n % d == 0) brute.push_back(d);
    // These are the edges of the list: below and at the smallest prime, around n, and the largest
    // value the type holds. For small n some coincide, which merely repeats a case.
    std::vector<U128> bounds{0, 1, f[0].p - 1, f[0].p, n - 1, n, n + 1, ~static_cast<U128>(0)};
    for (int k = 0; k < 6; ++k) bounds.push_back(rng() % (n + 2));
    for (int k = 0; k < 3; ++k) bounds.push_back(brute[rng() % brute.size()]);
    for (U128 bound : bounds) {
      std::vector<std::string> want;
      for (uint64_t d : brute)
        if (d <= bound || d == 1) want.push_back(std::to_string(d));  // 1 whatever the bound
      ASSERT_TRUE(generate_divisors(S, loaded.n, bound));
      ASSERT_EQ(list_now(), want) << "n " << n << " bound " << decimal(bound);
      // The counters add up over all calls, so the expected work is summed along the way and
      // compared once after the loop.
      expected_work += want.size();
    }
  }
  EXPECT_EQ(S.workpoint.total, expected_work);
  EXPECT_EQ(S.workpoint.since_policy, expected_work);
  EXPECT_FALSE(file_exists("err.txt"));
}

TEST_F(Divisors, MatchesBruteForceForLargeCandidates) {
  // Random products of distinct primes and powers, up to about 2^120.
  std::mt19937_64 rng(777);
  std::vector<uint64_t> pool;
  for (uint64_t k = 0; k < 2000; ++k) pool.push_back(primes[k]);
  for (uint64_t k = 1000000; k < 1000050; ++k) pool.push_back(primes[k]);
  // f takes its primes in pool order, so sorting makes them rise within each candidate.
  std::sort(pool.begin(), pool.end());
  int tested = 0;
  while (tested < 400) {
    std::vector<PrimePower> f;
    long double log2n = 0;
    for (uint64_t p : pool) {
      if (rng() % 40 != 0) continue;
      const uint32_t e = 1 + static_cast<uint32_t>(rng() % 3);
      const long double add = e * std::log2(static_cast<long double>(p));
      // Keeps n at or below about 2^120, so that it fits U128. The primes picked so far still make
      // up a valid candidate.
      if (log2n + add > 120) break;
      log2n += add;
      f.push_back({p, e});
    }
    if (f.empty()) continue;
    uint64_t tau = 1;
    for (const PrimePower &pp : f) tau *= pp.e + 1;
    // At most 2^18 divisors keeps the brute force affordable and stays well below the count at
    // which the guard refuses. Skipped draws are not counted, so 400 candidates really are tested.
    if (tau > DIVISOR_CAPACITY / 4) continue;
    ++tested;
    load_candidate(f);
    const U128 n = loaded.n;
    const std::vector<U128> all = all_divisors(f);
    // Covers the two ends, a bound that is itself a divisor, one just above a divisor, and a
    // random one below 10^14. f is not empty, so `all` has at least two entries.
    std::vector<U128> bounds{
        0, n - 1, n, all[all.size() / 2], all[all.size() / 3] + 1, static_cast<U128>(rng() % 100000000000000ULL)};
    for (U128 bound : bounds) {
      const uint64_t wp = S.workpoint.total;
      ASSERT_TRUE(generate_divisors(S, loaded.n, bound));
      const std::vector<U128> want = expected_list(all, n, bound);
      ASSERT_EQ(list_now(), decs(want)) << "bound " << decimal(bound);
      ASSERT_EQ(S.workpoint.total - wp, want.size());
    }
  }
}

}  // namespace
