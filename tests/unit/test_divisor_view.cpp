// The weirdness test answers from binary searches in the prefix's divisor
// list instead of a built list. These tests hold its count, sum and largest
// divisor to brute force, and check_weird as a whole to the plain way (build
// the list with generate_divisors, search it with subset_sum): the same
// verdict, divisor_cnt, p_cnt, checksum, workpoint and wp_res, candidate by
// candidate and abundance by abundance.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gmp.h>

#include "support/candidates.h"
#include "support/fixture.h"

#include "state/search_state.h"
#include "weird/divisor_view.h"
#include "weird/divisors.h"
#include "weird/prefix_divisors.h"
#include "weird/semiperfect.h"

namespace {

class DivisorViewTest : public AbundiaTest {
 protected:
  void SetUp() override {
    AbundiaTest::SetUp();
    S.abundance_bound = UINT64_MAX;  // every abundance is tested unless a case says otherwise
  }
};

// Makes the abundance of the loaded candidate A.
void set_abundance(U128 A) { loaded.abundance = A; }

struct Outcome {
  bool weird;
  uint32_t divisor_cnt;
  uint64_t p_cnt, checksum, workpoint, wp_res;
  std::string findings;
};

std::string findings_text() { return file_exists("err.txt") ? read_file("err.txt") : std::string(); }

void reset_counters() {
  S.p_cnt = S.checksum = S.workpoint.total = S.workpoint.since_policy = 0;
  divisor_cnt = 0;
  std::remove("err.txt");
}

Outcome outcome_now() {
  const std::string f = findings_text();
  return {f.find("WEIRD") != std::string::npos,
          divisor_cnt,
          S.p_cnt,
          S.checksum,
          S.workpoint.total,
          S.workpoint.since_policy,
          f};
}

// check_weird as it runs in the walk.
Outcome by_view() {
  reset_counters();
  check_loaded();
  return outcome_now();
}

// The same steps the plain way: the list built, summed and searched.
Outcome by_built_list() {
  reset_counters();
  const U128 A = loaded.abundance;
  if (A <= S.abundance_bound) {
    ++S.p_cnt;
    if (generate_divisors(S, loaded.n, A)) {
      U128 total = 0;
      for (uint32_t k = 0; k < divisor_cnt; ++k) total += divisors[k];
      if (!subset_sum(S, divisor_cnt - 1, A, total)) {
        FILE *f = std::fopen("err.txt", "ab");
        std::fputs("WEIRD\n", f);
        std::fclose(f);
      }
    }
  }
  return outcome_now();
}

void expect_same(const std::string &what) {
  const Outcome plain = by_built_list();
  const Outcome viewed = by_view();
  ASSERT_EQ(viewed.weird, plain.weird) << what;
  ASSERT_EQ(viewed.p_cnt, plain.p_cnt) << what;
  ASSERT_EQ(viewed.checksum, plain.checksum) << what;
  ASSERT_EQ(viewed.workpoint, plain.workpoint) << what;
  ASSERT_EQ(viewed.wp_res, plain.wp_res) << what;
  if (plain.p_cnt == 1) {
    ASSERT_EQ(viewed.divisor_cnt, plain.divisor_cnt) << what;
  }
}

std::string describe(const std::vector<PrimePower> &f, U128 A) {
  std::string s;
  for (const PrimePower &pp : f) s += std::to_string(pp.p) + "^" + std::to_string(pp.e) + " ";
  char a[64];
  gmp_snprintf(a, sizeof a, "%llu", static_cast<unsigned long long>(A));
  return s + "A=" + (A > UINT64_MAX ? std::string("(>2^64)") : std::string(a));
}

uint64_t sigma_of(uint64_t n) {
  uint64_t s = 0;
  for (uint64_t d = 1; d <= n; ++d)
    if (n % d == 0) s += d;
  return s;
}

TEST_F(DivisorViewTest, CountSumAndLargestMatchBruteForce) {
  for (uint64_t n = 2; n <= 1200; ++n) {
    load_candidate(factorize(n));
    PrefixDivisors m;
    ASSERT_TRUE(prefix_divisors_with_sums(S, S.slotptr - 1, m));
    const DivisorView view(m, S.prime[S.slotptr], S.exponent[S.slotptr], n);
    uint64_t count = 0, largest = 0;
    U128 sum = 0;
    for (uint64_t y = 1; y <= n; ++y) {
      if (n % y == 0) {
        ++count;
        sum += y;
        largest = y;
      }
      const DivisorView::Below b = view.at_most(y);
      ASSERT_EQ(b.count, count) << n << " y " << y;
      ASSERT_TRUE(b.sum == sum) << n << " y " << y;
      ASSERT_EQ(b.largest, largest) << n << " y " << y;
    }
  }
}

TEST_F(DivisorViewTest, EveryNumberAndManyAbundancesMatchThePlainWay) {
  // Abundances around every boundary the list has: 0 and 1, the smallest
  // prime, n itself, the sum of all proper divisors, and the true abundance.
  for (uint64_t n = 2; n <= 1500; ++n) {
    const std::vector<PrimePower> f = factorize(n);
    load_candidate(f);
    const uint64_t s = sigma_of(n);
    std::vector<uint64_t> as{0, 1, 2, 3, f[0].p - 1, f[0].p, f[0].p + 1, n - 1, n, n + 1, s - n - 1, s - n, s - n + 1};
    if (s >= 2 * n) as.push_back(s - 2 * n);
    for (uint64_t a = 4; a < std::min<uint64_t>(n, 120); a += 23) as.push_back(a);
    for (uint64_t a : as) {
      load_candidate(f);
      set_abundance(a);
      expect_same(describe(f, a));
    }
  }
}

// A random odd candidate of up to `max_primes` primes from `pool` (3 and 5
// always among them), exponents mostly 1, at most `max_tau` divisors in all
// and below 2^120.
std::vector<PrimePower> random_candidate(std::mt19937_64 &rng, const std::vector<uint64_t> &pool, size_t max_primes,
                                         uint64_t max_tau) {
  std::vector<uint64_t> picked{3, 5};
  const size_t k = rng() % max_primes;
  for (size_t t = 0; t < k; ++t) picked.push_back(pool[rng() % pool.size()]);
  std::sort(picked.begin(), picked.end());
  picked.erase(std::unique(picked.begin(), picked.end()), picked.end());
  std::vector<PrimePower> f;
  double log2n = 0;
  uint64_t tau = 1;
  for (uint64_t p : picked) {
    const uint32_t e = 1 + (rng() % 4 == 0 ? static_cast<uint32_t>(rng() % 12) : 0);
    const double add = e * std::log2(static_cast<double>(p));
    if (log2n + add > 120 || tau * (e + 1) > max_tau) break;
    log2n += add;
    tau *= e + 1;
    f.push_back({p, e});
  }
  return f;
}

// All divisors below 2^64 of the candidate, ascending.
std::vector<uint64_t> divisors_below_2_64(const std::vector<PrimePower> &f) {
  std::vector<uint64_t> d{1};
  for (const PrimePower &pp : f) {
    const size_t c = d.size();
    for (size_t l = 0; l < c; ++l) {
      U128 x = d[l];
      for (uint32_t k = 1; k <= pp.e; ++k) {
        x *= pp.p;
        if (x > UINT64_MAX) break;
        d.push_back(static_cast<uint64_t>(x));
      }
    }
  }
  std::sort(d.begin(), d.end());
  return d;
}

TEST_F(DivisorViewTest, QueriesOnLargeCandidatesMatchTheirDivisors) {
  // Primes up to 2^40, high powers and products past 2^64: the queries see
  // only the divisors below 2^64.
  const std::vector<uint64_t> pool{7,
                                   11,
                                   13,
                                   17,
                                   19,
                                   23,
                                   29,
                                   31,
                                   37,
                                   41,
                                   43,
                                   101,
                                   131,
                                   1009,
                                   7919,
                                   65537,
                                   999983,
                                   1000003,
                                   4294967311ull,
                                   999999999989ull,
                                   1099511627791ull};
  std::mt19937_64 rng(78);
  for (int round = 0; round < 400; ++round) {
    const std::vector<PrimePower> f = random_candidate(rng, pool, 10, 1 << 14);
    load_candidate(f);
    const std::vector<uint64_t> all = divisors_below_2_64(f);
    PrefixDivisors m;
    ASSERT_TRUE(prefix_divisors_with_sums(S, S.slotptr - 1, m));
    const DivisorView view(m, S.prime[S.slotptr], S.exponent[S.slotptr], UINT64_MAX);
    std::vector<uint64_t> ys{UINT64_MAX, UINT64_MAX - 1};
    for (int q = 0; q < 60; ++q) {
      const uint64_t d = all[rng() % all.size()];
      ys.insert(ys.end(), {d - 1, d, d + 1, 1 + (rng() >> (rng() % 64))});
    }
    for (uint64_t y : ys) {
      if (y == 0) continue;
      const size_t count = static_cast<size_t>(std::upper_bound(all.begin(), all.end(), y) - all.begin());
      U128 sum = 0;
      for (size_t k = 0; k < count; ++k) sum += all[k];
      const DivisorView::Below b = view.at_most(y);
      ASSERT_EQ(b.count, count) << describe(f, y);
      ASSERT_TRUE(b.sum == sum) << describe(f, y);
      ASSERT_EQ(b.largest, all[count - 1]) << describe(f, y);
    }
  }
}

TEST_F(DivisorViewTest, LargeCandidatesMatchThePlainWay) {
  // Odd candidates of many shapes, with abundances from tiny to beyond the
  // candidate. 3 and 5 always divide and the primes stay small, so that small
  // divisors are dense and the searches end quickly, as for real candidates.
  const std::vector<uint64_t> pool{7,  11, 13, 17, 19, 23, 29,  31,  37,  41,  43,  47,  53,  59,   61,  67,
                                   71, 73, 79, 83, 89, 97, 101, 103, 107, 109, 113, 127, 131, 1009, 7919};
  std::mt19937_64 rng(77);
  for (int round = 0; round < 3000; ++round) {
    const std::vector<PrimePower> f = random_candidate(rng, pool, 8, 512);
    load_candidate(f);
    const U128 n = loaded.n;
    U128 A = (rng() >> 1) >> (63 - rng() % 41);
    if (round % 5 == 0) A = n / (1 + rng() % 16) + (rng() % 3) - 1;  // at or next to a divisor
    if (A > UINT64_MAX) A = UINT64_MAX - (rng() % 3);
    set_abundance(A);
    expect_same(describe(f, A));
  }
}

TEST_F(DivisorViewTest, SmallTargetsRememberedAcrossCandidatesMatchThePlainWay) {
  // The search remembers what it did below small targets from one candidate
  // to the next while the prefix's small divisors stay the same. The
  // prefixes run: two whose small divisors differ only by 13 against 17 (the
  // memory must be forgotten in between), one that adds a prime above the
  // remembered range to the first (it may be kept), the first again, and two
  // sparse ones, where includes fail and leave targets above the entries
  // still in play. Each under last primes above and below the range, with
  // every abundance up to 400 and sparser ones beyond, so that the same small
  // targets come back under every prefix, both with every divisor up to them
  // in play and after a failed include, where those above the last one left
  // out are not.
  const std::vector<std::vector<PrimePower>> prefixes{
      {{3, 2}, {5, 1}, {7, 1}, {11, 1}, {13, 1}},
      {{3, 2}, {5, 1}, {7, 1}, {11, 1}, {17, 1}},
      {{3, 2}, {5, 1}, {7, 1}, {11, 1}, {13, 1}, {40009, 1}},
      {{3, 2}, {5, 1}, {7, 1}, {11, 1}, {13, 1}},
      {{3, 2}, {5, 1}, {7, 1}},
      {{3, 1}, {5, 1}, {7, 1}},
  };
  for (int pass = 0; pass < 2; ++pass) {
    for (const std::vector<PrimePower> &prefix : prefixes) {
      for (PrimePower last : {PrimePower{100003, 1}, PrimePower{100019, 2}, PrimePower{1009, 1}}) {
        std::vector<PrimePower> f = prefix;
        f.push_back(last);
        for (uint64_t a = 2; a < 60000; a = a < 400 ? a + 1 : a * 9 / 8 + 7) {
          load_candidate(f);
          set_abundance(a);
          expect_same(describe(f, a));
        }
      }
    }
  }
}

// The odd primes in [from, to], by trial division.
std::vector<uint64_t> primes_in(uint64_t from, uint64_t to) {
  std::vector<uint64_t> out;
  for (uint64_t n = from | 1; n <= to; n += 2) {
    bool prime = n > 1;
    for (uint64_t d = 3; d * d <= n && prime; d += 2) prime = n % d != 0;
    if (prime) out.push_back(n);
  }
  return out;
}

// A step of a sequence the weirdness test sees one after the other: a
// candidate with its abundance (0: its own), or, when `lend` is set, the
// plain way's list of another candidate built in between, which rebuilds the
// prefix lists it needs and writes into the scratch they lend.
struct SequenceStep {
  std::vector<PrimePower> f;
  U128 A;
  bool lend;
};

void load_step(const SequenceStep &step) {
  load_candidate(step.f);
  if (step.A != 0) set_abundance(step.A);
}

// Runs the candidates of `steps` one after the other as the walk hands them
// over, nothing else in between but the lending steps, and holds each to
// the plain way's outcome for it, found beforehand.
void expect_sequence_same(const std::vector<SequenceStep> &steps, const std::string &what) {
  std::vector<Outcome> plain;
  for (const SequenceStep &step : steps) {
    if (step.lend) continue;
    load_step(step);
    plain.push_back(by_built_list());
  }
  size_t k = 0;
  for (const SequenceStep &step : steps) {
    load_step(step);
    if (step.lend) {
      ASSERT_TRUE(generate_divisors(S, loaded.n, loaded.n));
      continue;
    }
    const Outcome viewed = by_view();
    const std::string where = what + ", step " + std::to_string(k) + ": " + describe(step.f, loaded.abundance);
    ASSERT_EQ(viewed.weird, plain[k].weird) << where;
    ASSERT_EQ(viewed.checksum, plain[k].checksum) << where;
    ASSERT_EQ(viewed.workpoint, plain[k].workpoint) << where;
    ASSERT_EQ(viewed.divisor_cnt, plain[k].divisor_cnt) << where;
    ++k;
  }
}

TEST_F(DivisorViewTest, RunsOfCandidatesUnderOnePrefixMatchThePlainWay) {
  // The test carries a candidate's prefix lists and the positions of its
  // whole-list query over to the next candidate of the same prefix. Each
  // sequence is run with nothing in between, as the walk runs it.
  const std::vector<PrimePower> m{{3, 1}, {5, 1}, {7, 1}, {11, 1}};  // deficient, as a walk's prefix is
  auto with = [](std::vector<PrimePower> f, std::initializer_list<PrimePower> more) {
    f.insert(f.end(), more);
    return f;
  };
  std::vector<std::vector<SequenceStep>> sequences(4);
  // A walk's run: the last prime rises and the abundance falls, until the
  // candidates are no longer abundant; a square now and then, and a deeper
  // prefix in between after which the run goes on.
  for (uint64_t p : primes_in(13, 383)) {
    sequences[0].push_back({with(m, {{p, 1}}), 0, false});
    if (p % 10 == 3) sequences[0].push_back({with(m, {{p, 2}}), 0, false});
    if (p == 101) sequences[0].push_back({with(m, {{p, 1}, {103, 1}}), 0, false});
  }
  // Abundances that rise and fall, by a little and by far (so that the
  // positions fall far), some below the last prime.
  const std::vector<uint64_t> q = primes_in(13, 700);
  for (size_t i = 0; i < q.size(); ++i) {
    const std::vector<PrimePower> f = with({{3, 2}, {5, 1}, {7, 1}, {11, 1}}, {{q[i], 1}});
    U128 n = 1;
    for (const PrimePower &pp : f) n *= pp.p;
    const U128 A = i % 4 == 0 ? n / (2 + i % 7) : i % 4 == 1 ? q[i] - 1 + i % 3 : i % 4 == 2 ? n / (3 + 11 * i) : n - 1;
    sequences[1].push_back({f, A, false});
  }
  // The prefix's lists overwritten in between, by a prefix of the same
  // depth rebuilt in their place and by a shallower prefix's scratch: the
  // next candidate of the first prefix must not read them as its own.
  const std::vector<PrimePower> deep{{3, 2}, {5, 1}, {7, 1}, {11, 1}};
  sequences[2] = {{with(deep, {{101, 1}}), 0, false}, {{{3, 2}, {5, 1}, {7, 1}, {13, 1}, {17, 1}}, 0, true},
                  {with(deep, {{103, 1}}), 0, false}, {{{3, 2}, {5, 1}, {7, 1}, {17, 3}}, 0, true},
                  {with(deep, {{107, 1}}), 0, false}, {with(deep, {{109, 1}}), 0, false}};
  // Two prefixes of the same depth taking turns, their runs interleaved,
  // each with falling abundances.
  for (uint64_t p : primes_in(29, 2000)) {
    sequences[3].push_back({with({{3, 1}, {5, 1}, {7, 1}, {13, 1}}, {{p, 1}}), 100000000 - 1000 * p, false});
    sequences[3].push_back({with({{3, 1}, {5, 1}, {7, 1}, {17, 1}}, {{p, 1}}), 50000000 - 999 * p, false});
  }
  for (size_t k = 0; k < sequences.size(); ++k) expect_sequence_same(sequences[k], "sequence " + std::to_string(k));
}

TEST_F(DivisorViewTest, ListsWhoseSumPasses2To64MatchThePlainWay) {
  // Abundances near 2^64 of candidates far above it: the list's sum needs
  // more than 64 bits, which the search handles in 128.
  const std::vector<std::vector<PrimePower>> shapes{
      {{3, 20}, {5, 10}, {7, 5}, {11, 3}},
      {{3, 8}, {5, 4}, {7, 3}, {11, 2}, {13, 2}, {17, 1}, {19, 1}, {23, 1}, {1000003, 2}},
  };
  for (const std::vector<PrimePower> &f : shapes) {
    for (U128 A : {U128(UINT64_MAX), U128(UINT64_MAX) - 1, U128(UINT64_MAX) - 12345, U128(1) << 63, (U128(1) << 63) + 7,
                   U128(3) << 62}) {
      load_candidate(f);
      set_abundance(A);
      expect_same(describe(f, A));
    }
  }
}

TEST_F(DivisorViewTest, AbundanceBoundFilterAndTooManyDivisorsMatchThePlainWay) {
  std::vector<PrimePower> f = odd_primes(21);
  load_candidate(f);  // 21 primes: more than 2^20 divisors
  set_abundance(1000);
  const Outcome plain = by_built_list();
  const Outcome viewed = by_view();
  EXPECT_EQ(viewed.p_cnt, 1u);
  EXPECT_EQ(viewed.checksum, plain.checksum);
  EXPECT_EQ(viewed.workpoint, plain.workpoint);
  EXPECT_EQ(viewed.findings, decimal(loaded.n) + ": too many divisors\n");
  EXPECT_EQ(plain.findings, viewed.findings);

  // The first 19 odd primes (3..71) give the prefix 2^19 divisors, so its
  // list is held; 73^3 on top makes 2^21.
  f.resize(19);
  f.push_back({73, 3});
  load_candidate(f);
  set_abundance(1000);
  const Outcome viewed_big = by_view();
  EXPECT_EQ(viewed_big.findings, decimal(loaded.n) + ": too many divisors\n");
  EXPECT_EQ(viewed_big.checksum, 0u);
  EXPECT_EQ(viewed_big.workpoint, 0u);
  // One divisor fewer passes: 73^1 gives exactly 2^20.
  f.back().e = 1;
  load_candidate(f);
  set_abundance(1000);
  expect_same("2^20 divisors");

  load_candidate({{3, 3}, {5, 1}, {7, 1}});
  S.abundance_bound = 29;  // 945 has abundance 30
  EXPECT_EQ(by_view().p_cnt, 0u);
  S.abundance_bound = 30;
  expect_same("945 at the bound");
}

}  // namespace
