// The depth-first walk: which candidates it visits and hands to the weirdness
// test, how many prime steps it spends, and how a start from a stored path
// continues it.
//
// Two oracles computed here, independent of the walk's slot arrays:
//  - a divisor-sum sieve over the odd numbers, which decides mathematically
//    which candidates must reach the weirdness test: the odd n in
//    (lowerbound, upperbound] with sigma(n) >= 2n whose quotient by their
//    largest prime factor is deficient (every proper prefix of n's
//    factorisation divides that quotient, and divisors of a deficient number
//    are deficient), restricted to abundance sigma(n) - 2n <= the abundance bound;
//  - a reference walk on machine integers that follows the enumeration
//    rules step by step (residues as plain floor(upperbound / n)), used
//    where only the rules themselves can tell: the visit order and the
//    number of prime steps. It is first held against the worked examples.
#include <algorithm>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/entry_policy.h"
#include "app/startup.h"
#include "search/walk.h"
#include "state/search_state.h"
#include "support/fixture.h"

namespace {

using u128 = unsigned __int128;
using i128 = __int128;

// ---------------------------------------------------------------------------
// Divisor-sum sieve over the odd numbers 1..limit.

class OddSieve {
 public:
  explicit OddSieve(uint64_t limit) : limit_(limit), sigma_(limit / 2 + 1, 0), largest_(limit / 2 + 1, 0) {
    for (uint64_t d = 1; d <= limit_; d += 2)
      for (uint64_t m = d; m <= limit_; m += 2 * d) sigma_[m / 2] += d;
    // Odd primes in increasing order overwrite their multiples: what stays
    // is the largest prime factor.
    for (uint64_t p = 3; p <= limit_; p += 2) {
      if (largest_[p / 2] != 0) continue;
      for (uint64_t m = p; m <= limit_; m += 2 * p) largest_[m / 2] = static_cast<uint32_t>(p);
    }
  }

  uint64_t sigma(uint64_t n) const { return sigma_[n / 2]; }

  bool abundant_or_perfect(uint64_t n) const { return sigma(n) >= 2 * n; }

  // Odd n that the walk must hand to the weirdness test for this abundance bound.
  bool tested(uint64_t n, uint64_t abundance_bound) const {
    if (n < 3 || !abundant_or_perfect(n)) return false;
    const uint64_t q = n / largest_[n / 2];
    if (sigma(q) >= 2 * q) return false;
    return sigma(n) - 2 * n <= abundance_bound;
  }

  uint64_t count(uint64_t lower, uint64_t upper, uint64_t abundance_bound) const {
    uint64_t c = 0;
    for (uint64_t n = (lower + 1) | 1; n <= upper; n += 2) c += tested(n, abundance_bound);
    return c;
  }

 private:
  uint64_t limit_;
  std::vector<uint64_t> sigma_;
  std::vector<uint32_t> largest_;
};

const OddSieve &sieve() {
  static const OddSieve s(10000000);
  return s;
}

// ---------------------------------------------------------------------------
// Reference walk.

struct RefSlot {
  uint64_t pos = 0;  // position of the prime among all primes (2 has 0)
  uint64_t prime = 0;
  uint32_t exp = 0;
  uint64_t n = 1;      // product of the path up to and including this slot
  uint64_t sigma = 1;  // its divisor sum
  uint64_t room = 0;   // floor(upper / n), only while n is deficient
  uint64_t next = 3;   // the prime that follows `prime`
  uint64_t bound = 0;  // lower limit for the next slot's prime
};

struct RefEntry {
  std::vector<RefSlot> path;  // the filled slots when a call at depth >= 3 begins
  uint64_t steps_before;
  uint64_t tested_before;
  size_t visits_before;
};

struct RefJump {
  uint64_t parent;  // product of the slots above the jumping one
  uint64_t from;    // the following prime the slot would have opened with
  uint64_t to;      // the prime the jump lands on
  bool reached;     // the reach test passed
};

class ReferenceWalk {
 public:
  ReferenceWalk(uint64_t upper, uint64_t lower, uint64_t abundance_bound, bool record_entries = false)
      : upper_(upper), lower_(lower), abundance_bound_(abundance_bound), record_entries_(record_entries) {
    root_.room = upper;
    // All primes up to upper + a margin: every slot prime is at most upper
    // and its following prime is below 2 * upper.
    const uint64_t limit = 2 * std::max<uint64_t>(upper, 100) + 100;
    std::vector<bool> composite(limit + 1, false);
    for (uint64_t i = 2; i <= limit; ++i) {
      if (composite[i]) continue;
      primes_.push_back(i);
      for (uint64_t m = i * i; m <= limit; m += i) composite[m] = true;
    }
    call(1);
  }

  std::vector<uint64_t> visits;
  std::vector<RefEntry> entries;
  std::vector<RefJump> jumps;
  uint64_t steps = 0;
  uint64_t tested = 0;

 private:
  bool reaches(const RefSlot &prev, uint64_t b) const {
    const uint64_t q = prev.room / b;
    u128 P = b, Q = b - 1;
    while (P <= q) {
      P *= b;
      Q *= b - 1;
    }
    return u128(prev.sigma) * P > 2 * u128(prev.n) * Q;
  }

  RefSlot open(const RefSlot &prev, uint64_t pos, uint64_t b) {
    RefSlot s;
    s.pos = pos;
    s.prime = b;
    s.exp = 1;
    s.n = prev.n * b;
    s.sigma = prev.sigma * (b + 1);
    s.next = primes_.at(pos + 1);
    ++steps;  // the following prime, read from the table
    return s;
  }

  void classify(RefSlot &cur, unsigned depth, bool &abundant) {
    visits.push_back(cur.n);
    if (2 * cur.n <= cur.sigma) {
      if (cur.n > lower_ && cur.sigma - 2 * cur.n <= abundance_bound_) ++tested;
      abundant = true;
      return;
    }
    abundant = false;
    cur.room = upper_ / cur.n;
    if (cur.room < cur.next) return;
    // (2n - (abundance bound + 1)) / (2n - sigma), truncated toward zero;
    // abundance bound + 1 wraps like the unsigned 64-bit value it is.
    const i128 num = i128(2 * cur.n) - i128(uint64_t(abundance_bound_ + 1));
    const i128 den = i128(2 * cur.n) - i128(cur.sigma);
    i128 q = num / den;
    if (q < i128(cur.next - 1)) q = cur.next - 1;
    cur.bound = static_cast<uint64_t>(q);
    if (cur.room < cur.bound) return;
    path_.push_back(cur);
    call(depth + 1);
    path_.pop_back();
  }

  void call(unsigned depth) {
    if (depth == 2 && path_[0].pos > 3) return;
    if (depth >= 3 && record_entries_) entries.push_back({path_, steps, tested, visits.size()});
    const RefSlot prev = path_.empty() ? root_ : path_.back();

    uint64_t b = prev.next;
    uint64_t pos = prev.pos + 1;
    if (prev.bound > b) {
      pos = static_cast<uint64_t>(std::lower_bound(primes_.begin(), primes_.end(), prev.bound) - primes_.begin());
      const uint64_t from = b;
      b = primes_.at(pos);
      ++steps;  // the table lookup of the jump
      const bool ok = reaches(prev, b);
      jumps.push_back({prev.n, from, b, ok});
      if (!ok) return;
    }
    if (prev.room < b) return;
    RefSlot cur = open(prev, pos, b);
    bool abundant = false;
    for (;;) {
      classify(cur, depth, abundant);
      if (!abundant && cur.room >= cur.prime) {
        ++cur.exp;
        cur.n *= cur.prime;
        cur.sigma = cur.sigma * cur.prime + prev.sigma;
        continue;
      }
      b = cur.next;
      pos = cur.pos + 1;
      if (prev.room < b) return;
      if (pos % 16 == 0 && !reaches(prev, b)) return;
      cur = open(prev, pos, b);
    }
  }

  uint64_t upper_, lower_, abundance_bound_;
  bool record_entries_;
  RefSlot root_;
  std::vector<RefSlot> path_;
  std::vector<uint64_t> primes_;
};

// ---------------------------------------------------------------------------
// The walk under test, run in process from a fresh start (no slot stored).

struct WalkCounts {
  uint64_t p_cnt;
  uint64_t primepoint;
};

WalkCounts walk_fresh(uint64_t upper, uint64_t lower, uint64_t abundance_bound) {
  prepare_state();
  mpz_set_ui(S.upperbound, upper);
  mpz_set_ui(S.lowerbound, lower);
  S.abundance_bound = abundance_bound;
  S.sec_num = 1;  // work units this small never start a sector
  ProgressReporter progress;
  walk(S, worker_hooks(progress));
  EXPECT_EQ(S.slotptr, 1u);
  return {S.p_cnt, S.primepoint.total};
}

std::string path_lines(const std::vector<RefSlot> &path) {
  std::ostringstream s;
  for (const RefSlot &slot : path) s << slot.pos << ' ' << slot.exp << ' ' << slot.prime << '\n';
  return s.str();
}

class Walk : public AbundiaTest {};

// ---------------------------------------------------------------------------
// Worked examples.

TEST_F(Walk, ThousandVisitsOneHundredSeventySevenCandidatesInOrder) {
  ReferenceWalk ref(1000, 0, DEFAULT_ABUNDANCE_BOUND);
  ASSERT_EQ(ref.visits.size(), 177u);
  EXPECT_EQ(ref.steps, 146u);
  const std::vector<uint64_t> first{3,   15,  105, 735, 165, 195, 255, 285, 345, 435, 465,
                                    555, 615, 645, 705, 795, 75,  525, 825, 975, 375, 21};
  EXPECT_EQ(std::vector<uint64_t>(ref.visits.begin(), ref.visits.begin() + 22), first);
  EXPECT_EQ(ref.visits[83], 135u);  // visit 84
  EXPECT_EQ(ref.visits[84], 945u);
  EXPECT_EQ(ref.visits[85], 675u);
  const std::set<uint64_t> seen(ref.visits.begin(), ref.visits.end());
  EXPECT_TRUE(seen.count(11) && seen.count(121));
  EXPECT_FALSE(seen.count(143));  // no second slot under a first prime of 11
  EXPECT_EQ(ref.tested, 1u);

  // The walk itself: the same prime steps, and 945 is its only tested
  // candidate (one test above lowerbound 944, none above 945).
  const WalkCounts all = walk_fresh(1000, 0, DEFAULT_ABUNDANCE_BOUND);
  EXPECT_EQ(all.primepoint, 146u);
  EXPECT_EQ(all.p_cnt, 1u);
  EXPECT_EQ(walk_fresh(1000, 944, DEFAULT_ABUNDANCE_BOUND).p_cnt, 1u);
  EXPECT_EQ(walk_fresh(1000, 945, DEFAULT_ABUNDANCE_BOUND).p_cnt, 0u);
}

TEST_F(Walk, SlotJumpOverTheFactorBoundAndItsReachTest) {
  ReferenceWalk ref(1000000, 0, 10);
  bool saw_383 = false, saw_67 = false;
  for (const RefJump &j : ref.jumps) {
    if (j.parent == 1155) {
      EXPECT_EQ(j.from, 13u);
      EXPECT_EQ(j.to, 383u);
      EXPECT_TRUE(j.reached);
      saw_383 = true;
    }
    if (j.parent == 1365) {
      EXPECT_EQ(j.to, 67u);
      EXPECT_FALSE(j.reached);  // 2688 * 67 <= 2 * 1365 * 66
      saw_67 = true;
    }
  }
  EXPECT_TRUE(saw_383 && saw_67);

  // 442365 = 3*5*7*11*383 (abundance 6) reaches the weirdness test.
  const WalkCounts below = walk_fresh(1000000, 442364, 10);
  const WalkCounts above = walk_fresh(1000000, 442365, 10);
  EXPECT_EQ(below.p_cnt - above.p_cnt, 1u);
  // A jump that opened 67 under 1365 instead of giving up would walk the
  // deficient 1365 * p for p up to 727 and spend their prime steps.
  EXPECT_EQ(below.primepoint, ref.steps);
}

TEST_F(Walk, TenThousandTestsTheOddAbundantNumbersExcept6615) {
  const OddSieve &s = sieve();
  std::set<uint64_t> expected;
  for (uint64_t n = 3; n <= 10000; n += 2)
    if (s.abundant_or_perfect(n) && n != 6615) expected.insert(n);
  // The mathematical description agrees: 6615 = 945 * 7 is the only odd
  // abundant number up to 10000 above an abundant quotient.
  std::set<uint64_t> described;
  for (uint64_t n = 3; n <= 10000; n += 2)
    if (s.tested(n, DEFAULT_ABUNDANCE_BOUND)) described.insert(n);
  EXPECT_EQ(described, expected);

  // The set the walk tests, read off through lowerbound: with lowerbound
  // 2k the count drops by one exactly when 2k+1 is tested. The lowerbound
  // does not change the walk, only which candidates are handed on.
  std::vector<uint64_t> above(5002);
  for (uint64_t k = 0; k <= 5001; ++k) above[k] = walk_fresh(10000, 2 * k, DEFAULT_ABUNDANCE_BOUND).p_cnt;
  std::set<uint64_t> walked;
  for (uint64_t k = 0; k <= 5000; ++k) {
    ASSERT_GE(above[k], above[k + 1]);
    ASSERT_LE(above[k] - above[k + 1], 1u);
    if (above[k] != above[k + 1]) walked.insert(2 * k + 1);
  }
  EXPECT_EQ(walked, expected);
  EXPECT_TRUE(walked.count(2835));  // 3^4*5*7 differs from 945 in an earlier slot
}

// ---------------------------------------------------------------------------
// Independent checks against the sieve and the reference walk.

struct Bounds {
  uint64_t upper, lower, abundance_bound;
};

TEST_F(Walk, TestedCountsMatchTheDivisorSumSieve) {
  const std::vector<Bounds> cases{
      {10000000, 0, DEFAULT_ABUNDANCE_BOUND},
      {10000000, 4999999, DEFAULT_ABUNDANCE_BOUND},
      {9999999, 9000001, DEFAULT_ABUNDANCE_BOUND},
      {10000000, 0, 100},
      {10000000, 0, 1},
      {3000000, 1000000, 30},
      {1000000, 0, 10},
      {945, 0, DEFAULT_ABUNDANCE_BOUND},
      {944, 0, DEFAULT_ABUNDANCE_BOUND},
      // 442365 = 1155 * 383 has abundance 6: with the abundance bound 6 the factor
      // bound of 1155 is 2303 / 6 truncated, 383, and the jump must not pass it.
      {1000000, 0, 6},
      {2, 0, DEFAULT_ABUNDANCE_BOUND},
      {5000000, 0, 0},
  };
  // The lower bound on a tested candidate, which must then not be tested.
  const std::vector<Bounds> lower_on_a_candidate{
      {10000, 945, DEFAULT_ABUNDANCE_BOUND},
      {3000000, 2835, DEFAULT_ABUNDANCE_BOUND},
      {10000000, 5775, DEFAULT_ABUNDANCE_BOUND},
      {1000000, 442365, 6},
  };
  const OddSieve &s = sieve();
  for (const Bounds &c : lower_on_a_candidate) ASSERT_TRUE(s.tested(c.lower, c.abundance_bound)) << c.lower;
  for (const std::vector<Bounds> *table : {&cases, &lower_on_a_candidate}) {
    for (const Bounds &c : *table) {
      SCOPED_TRACE(::testing::Message() << "upper " << c.upper << " lower " << c.lower << " abundance bound "
                                        << c.abundance_bound);
      EXPECT_EQ(walk_fresh(c.upper, c.lower, c.abundance_bound).p_cnt, s.count(c.lower, c.upper, c.abundance_bound));
    }
  }
}

TEST_F(Walk, TestedCountsMatchTheSieveOverManyWindows) {
  // Pseudo-random windows (fixed seed): every (lowerbound, upperbound] pair
  // is an independent question about the set of tested candidates.
  const OddSieve &s = sieve();
  uint64_t x = 0x9e3779b97f4a7c15ULL;
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  for (int k = 0; k < 60; ++k) {
    const uint64_t upper = 1000 + next() % 2000000;
    const uint64_t lower = next() % upper;
    const uint64_t abundance_bound = (k % 3 == 0) ? 1 + next() % 2000 : DEFAULT_ABUNDANCE_BOUND;
    SCOPED_TRACE(::testing::Message() << "upper " << upper << " lower " << lower << " abundance bound "
                                      << abundance_bound);
    EXPECT_EQ(walk_fresh(upper, lower, abundance_bound).p_cnt, s.count(lower, upper, abundance_bound));
  }
}

TEST_F(Walk, PrimeStepsAndTestedCountsMatchTheReferenceWalk) {
  const std::vector<Bounds> cases{
      {2, 0, DEFAULT_ABUNDANCE_BOUND},
      {3, 0, DEFAULT_ABUNDANCE_BOUND},
      {1000, 0, DEFAULT_ABUNDANCE_BOUND},
      {10000, 0, DEFAULT_ABUNDANCE_BOUND},
      {1000000, 0, DEFAULT_ABUNDANCE_BOUND},
      {1000000, 0, 10},
      {1000000, 400000, 1000},
      {10000000, 0, DEFAULT_ABUNDANCE_BOUND},
      {10000000, 0, 100},
      {7777777, 0, 3},
  };
  for (const Bounds &c : cases) {
    SCOPED_TRACE(::testing::Message() << "upper " << c.upper << " lower " << c.lower << " abundance bound "
                                      << c.abundance_bound);
    const ReferenceWalk ref(c.upper, c.lower, c.abundance_bound);
    const WalkCounts got = walk_fresh(c.upper, c.lower, c.abundance_bound);
    EXPECT_EQ(got.primepoint, ref.steps);
    EXPECT_EQ(got.p_cnt, ref.tested);
  }
  // Below 3 nothing is visited and no prime step is spent.
  EXPECT_EQ(ReferenceWalk(2, 0, DEFAULT_ABUNDANCE_BOUND).steps, 0u);
}

// ---------------------------------------------------------------------------
// A start from a stored path continues the walk where a fresh start would
// be at the entry of that path's call.

TEST_F(Walk, StoredPathOfTheThousandContinuesAtVisit85) {
  ReferenceWalk ref(1000, 0, DEFAULT_ABUNDANCE_BOUND, true);
  const RefEntry *entry = nullptr;
  for (const RefEntry &e : ref.entries)
    if (path_lines(e.path) == "1 3 3\n2 1 5\n") entry = &e;
  ASSERT_NE(entry, nullptr);
  ASSERT_EQ(entry->visits_before, 84u);
  const std::vector<uint64_t> continued(ref.visits.begin() + 84, ref.visits.begin() + 88);
  EXPECT_EQ(continued, (std::vector<uint64_t>{945, 675, 189, 297}));

  write_file("inp.txt", "1000\n0\n100000000000000\n3\n0\n0\n0\n0\n5\n1 3 3\n2 1 5\n");
  ASSERT_EQ(run_entry_sequence(), 0);
  // The stretch tests 945 as the fresh start does (p_cnt 1, workpoint 9,
  // checksum 2) and spends the stretch's prime steps plus the two of the
  // rebuild (the primes following 3 and 5).
  const uint64_t stretch = ref.steps - entry->steps_before;
  EXPECT_EQ(read_file("result.txt"),
            "1000\n0\n100000000000000\n1\n1\n9\n" + std::to_string(stretch + 2) + "\n2\n6\nt\n");
}

TEST_F(Walk, StoredPathsContinueTheFreshWalkToItsEnd) {
  // Entries spread over two walks, one with slot jumps; each stored path is
  // started as a work unit and must spend exactly the rest of the fresh
  // walk's prime steps (plus one per rebuilt slot) and test the rest of its
  // candidates.
  for (const Bounds &c : {Bounds{1000000, 0, DEFAULT_ABUNDANCE_BOUND}, Bounds{1000000, 0, 10}}) {
    const ReferenceWalk ref(c.upper, c.lower, c.abundance_bound, true);
    ASSERT_GT(ref.entries.size(), 8u);
    for (size_t k = 1; k <= 3; ++k) {
      const RefEntry &e = ref.entries[k * ref.entries.size() / 4];
      const std::string path = path_lines(e.path);
      SCOPED_TRACE(::testing::Message() << "abundance_bound " << c.abundance_bound << " path\n" << path);
      std::ostringstream inp;
      inp << c.upper << '\n'
          << c.lower << '\n'
          << c.abundance_bound << '\n'
          << e.path.size() + 1 << "\n0\n0\n0\n0\n5\n"
          << path;
      write_file("inp.txt", inp.str());
      ASSERT_EQ(run_entry_sequence(), 0);
      const std::vector<std::string> got = lines_of(read_file("result.txt"));
      ASSERT_EQ(got.size(), 10u);
      EXPECT_EQ(got[3], "1");
      EXPECT_EQ(got[4], std::to_string(ref.tested - e.tested_before));
      EXPECT_EQ(got[6], std::to_string(ref.steps - e.steps_before + e.path.size()));
      EXPECT_EQ(got[8], "6");
      EXPECT_EQ(got[9], "t");
    }
  }
}

// ---------------------------------------------------------------------------
// Beyond the prime table (86,028,121 is its last prime, position 4,999,999).

bool is_prime(uint64_t n) {
  if (n < 2) return false;
  for (uint64_t d = 2; d * d <= n; ++d)
    if (n % d == 0) return false;
  return true;
}

TEST_F(Walk, SlotJumpBeyondTheTableScansForItsPrimeAndCountsPositionsOnFromTheTable) {
  // n = 3^5 * 5^2 * 31^2 * 41 * 59 is deficient by only 9486, so with
  // the abundance bound 0 its factor bound (2n - 1) / 9486 lies far beyond the
  // table: the next slot jumps there by scanning, its prime gets the
  // position of slot 5 plus 1 plus 5,000,000, and its following prime is
  // scanned as well. The walk then descends under n * q at once; the work
  // unit's primepoint sits just below the cap, so that first entry stops the
  // run on the work limit and the result shows the jumped slot.
  const uint64_t n = 833215902075ULL;
  const uint64_t sigma =
      uint64_t(1 + 3 + 9 + 27 + 81 + 243) * (1 + 5 + 25) * (1 + 31 + 961) * (1 + 41) * (1 + 59 + 3481);
  ASSERT_EQ(n, 243ULL * 25 * 961 * 41 * 3481);
  ASSERT_EQ(2 * n - sigma, 9486u);
  const uint64_t bound = (2 * n - 1) / (2 * n - sigma);
  ASSERT_GT(bound, 86028120u);
  uint64_t q = bound | 1, scan_steps = 0;
  for (; !is_prime(q); q += 2) ++scan_steps;
  for (uint64_t c = q + 2; !is_prime(c); c += 2) ++scan_steps;  // its following prime
  ASSERT_GT(scan_steps, 0u);                                    // the step that takes the remainder past its period

  const u128 upper = u128(1) << 125;
  // The reach test of the jump: sigma(n) * q^k > 2 n (q-1)^k for the least k
  // with q^k above the room left for the slot's further primes.
  const u128 room = upper / n / q;
  u128 P = q, Q = q - 1;
  while (P <= room) P *= q, Q *= q - 1;
  ASSERT_GT(u128(sigma) * P, 2 * u128(n) * Q);

  // 5 rebuild steps from 39999999994 leave primepoint at 39999999999.
  write_file("inp.txt",
             "42535295865117307932921825928971026432\n0\n0\n6\n0\n0\n39999999994\n0\n1000\n"
             "1 5 3\n2 2 5\n10 2 31\n12 1 41\n16 2 59\n");
  ASSERT_EQ(run_entry_sequence(), 0);
  std::vector<std::string> got = lines_of(read_file("result.txt"));
  ASSERT_EQ(got.size(), 16u);
  got[8] = "-";  // sector starts on the restored path are not what this is about
  const std::vector<std::string> want{"42535295865117307932921825928971026432",
                                      "0",
                                      "0",
                                      "7",
                                      "0",
                                      "0",
                                      std::to_string(39999999999ULL + scan_steps),
                                      "0",
                                      "-",
                                      "1 5 3",
                                      "2 2 5",
                                      "10 2 31",
                                      "12 1 41",
                                      "16 2 59",
                                      "5000017 1 " + std::to_string(q),
                                      "t"};
  EXPECT_EQ(got, want);
}

}  // namespace

// ---------------------------------------------------------------------------
// The walk as a library: run dry (no weirdness test) with an entry hook of
// its own that counts sectors as the worker does, it stops at the same entry,
// with the same path, having tested nothing. It leaves the subtrees in which
// no sector can start, so it takes fewer prime steps than the worker.

namespace {
WalkStep count_sectors_only(SearchState &s, bool sector_start, void *entries) {
  ++*static_cast<uint64_t *>(entries);
  return sector_start ? count_sector(s) : WalkStep::Go;
}
}  // namespace

TEST_F(Walk, DryWalkWithASectorHookStopsWhereTheWorkerStops) {
  for (const char *sectors : {"1", "2", "3"}) {
    SCOPED_TRACE(::testing::Message() << sectors << " sectors");
    const std::string unit = std::string("10000000000000\n0\n1000000\n1\n0\n0\n0\n0\n") + sectors + "\n";
    std::vector<std::string> worker;
    {
      CaseDir dir(std::string("worker ") + sectors);
      write_file("inp.txt", unit);
      ASSERT_EQ(run_entry_sequence(), 0);
      worker = lines_of(read_file("result.txt"));
    }
    CaseDir dir(std::string("dry ") + sectors);
    write_file("inp.txt", unit);
    start_up(S);
    uint64_t entries = 0;
    const WalkHooks dry{count_sectors_only, &entries, nullptr};
    EXPECT_EQ(walk(S, dry), WalkStep::Stop);
    EXPECT_GT(entries, 0u);
    ASSERT_GE(worker.size(), 10u);
    EXPECT_EQ(std::to_string(S.slotptr), worker[3]);
    EXPECT_LT(S.primepoint.total, std::stoull(worker[6]));
    EXPECT_EQ(S.sec_num, 0u);
    for (uint32_t i = 1; i < S.slotptr && 8 + i < worker.size(); ++i)
      EXPECT_EQ(std::to_string(S.ordinal[i]) + " " + std::to_string(S.exponent[i]) + " " + std::to_string(S.prime[i]),
                worker[8 + i]);
    EXPECT_EQ(S.p_cnt, 0u);
    EXPECT_EQ(S.checksum, 0u);
    EXPECT_EQ(S.workpoint.total, 0u);
    EXPECT_FALSE(file_exists("result.txt")) << "the walk writes nothing itself";
  }
}
