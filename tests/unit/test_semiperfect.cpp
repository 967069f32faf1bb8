// The abundance filter, the semiperfect search with its exact
// counter increments, and the weird-number lines of "err.txt". Candidates
// are put into the slots of the global search state by hand; the verdicts
// are checked against a plain subset-sum oracle.
#include <sys/stat.h>
#include <algorithm>
#include <bitset>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <error_numbers.h>
#include <gmp.h>

#include "support/candidates.h"
#include "support/fixture.h"

#include "state/search_state.h"
#include "weird/divisors.h"
#include "weird/semiperfect.h"

namespace {

void load_number(uint64_t n) { load_candidate(factorize(n)); }

std::string findings() { return file_exists("err.txt") ? read_file("err.txt") : std::string(); }

std::string weird_line(uint64_t n) { return std::to_string(n) + " is WEIRD ODD!!!\n"; }

void set_list(const std::vector<uint64_t> &v) {
  for (size_t k = 0; k < v.size(); ++k) divisors[k] = v[k];
  divisor_cnt = static_cast<uint32_t>(v.size());
}

U128 sum_of(const std::vector<uint64_t> &v) {
  U128 s = 0;
  for (uint64_t x : v) s += x;
  return s;
}

struct Counters {
  uint64_t p_cnt, checksum, workpoint, wp_res;
};
Counters counters() { return {S.p_cnt, S.checksum, S.workpoint.total, S.workpoint.since_policy}; }

// Increments since `before`.
#define EXPECT_INCREMENTS(before, dp, dchk, dwp)                              \
  do {                                                                        \
    EXPECT_EQ(S.p_cnt - (before).p_cnt, (dp)) << "p_cnt";                     \
    EXPECT_EQ(S.checksum - (before).checksum, (dchk)) << "checksum";          \
    EXPECT_EQ(S.workpoint.total - (before).workpoint, (dwp)) << "workpoint";  \
    EXPECT_EQ(S.workpoint.since_policy - (before).wp_res, (dwp)) << "wp_res"; \
  } while (0)

// The oracle: n is semiperfect when some set of its proper divisors sums to
// n (bitset dynamic programming over the reachable sums).
constexpr uint64_t ORACLE_LIMIT = 10800;
bool oracle_semiperfect(uint64_t n) {
  std::bitset<ORACLE_LIMIT + 1> reach;
  reach[0] = true;
  for (uint64_t d = 1; d < n; ++d)
    if (n % d == 0) reach |= reach << d;
  return reach[n];
}

uint64_t sigma(uint64_t n) {
  uint64_t s = 0;
  for (uint64_t d = 1; d <= n; ++d)
    if (n % d == 0) s += d;
  return s;
}

// Dynamic programming for subset_sum on an arbitrary list.
bool oracle_reaches(const std::vector<uint64_t> &v, uint64_t t) {
  std::vector<char> reach(t + 1, 0);
  reach[0] = 1;
  for (uint64_t x : v)
    for (uint64_t s = t; s >= x && s >= 1; --s)
      if (reach[s - x]) reach[s] = 1;
  return reach[t];
}

// A model of subset_sum written independently from its steps, with the
// leave-out branch as a second recursive call (a fresh call in all but the
// nesting), counting into its own counters.
struct Model {
  const std::vector<uint64_t> &d;
  uint64_t nodes = 0, work = 0;
  uint64_t taken = 0, most_taken = 0;  // entries taken on the current path, and the most on any
  uint64_t failed_includes = 0;
  bool run(uint64_t i, uint64_t t, uint64_t r) {
    if (t > r) return false;
    ++nodes;
    if (t <= 1) return true;
    uint64_t j = i;
    while (d[j] > t) r -= d[j--];
    work += (i - j) / 4;
    const uint64_t big = d[j];
    if (r < t) return false;
    if (r == t || big == t) return true;
    if (j == 0) return false;
    const uint64_t e = r - t;
    if (big == e) return true;
    const uint64_t x = std::min(t, e);
    if (big <= x) {
      most_taken = std::max(most_taken, ++taken);
      const bool found = run(j - 1, x - big, r - big);
      --taken;
      if (found) return true;
      ++failed_includes;
    }
    return run(j - 1, x, r - big);
  }
};

const std::vector<uint64_t> KNOWN_WEIRD{70, 836, 4030, 5830, 7192, 7912, 9272, 10430, 10570, 10792};
const std::vector<uint64_t> KNOWN_SEMIPERFECT_ABUNDANT{12, 18, 20, 24, 945, 1575, 2835, 5775};

class Semiperfect : public AbundiaTest {};

// --- worked examples -----------------------------------------------------

TEST_F(Semiperfect, Example945) {
  load_candidate({{3, 3}, {5, 1}, {7, 1}});
  S.p_cnt = 10;
  S.checksum = 100;
  S.workpoint.total = 1000;
  S.workpoint.since_policy = 5;
  const Counters before = counters();
  check_loaded();
  EXPECT_INCREMENTS(before, 1u, 2u, 9u);
  EXPECT_EQ(divisor_cnt, 8u);
  EXPECT_FALSE(file_exists("err.txt"));
}

TEST_F(Semiperfect, Example1575) {
  load_candidate({{3, 2}, {5, 2}, {7, 1}});
  const Counters before = counters();
  check_loaded();
  EXPECT_INCREMENTS(before, 1u, 5u, 12u);
  EXPECT_FALSE(file_exists("err.txt"));
}

TEST_F(Semiperfect, Example1575SubsetSumAlone) {
  set_list({1, 3, 5, 7, 9, 15, 21, 25, 35, 45, 63});
  EXPECT_TRUE(subset_sum(S, 10, 74, 229));
  EXPECT_EQ(S.checksum, 5u);
  EXPECT_EQ(S.workpoint.total, 1u);
  EXPECT_EQ(S.workpoint.since_policy, 1u);
}

TEST_F(Semiperfect, SubsetSum2Of4Over135) {
  set_list({1, 3, 5});
  EXPECT_TRUE(subset_sum(S, 2, 4, 9));
  EXPECT_EQ(S.checksum, 1u);
  EXPECT_EQ(S.workpoint.total, 0u);
}

TEST_F(Semiperfect, TargetEqualToTheTotalIsMetAtTheFirstNode) {
  set_list({1, 3, 5});
  EXPECT_TRUE(subset_sum(S, 2, 9, 9));
  EXPECT_EQ(S.checksum, 1u);
  EXPECT_EQ(S.workpoint.total, 0u);
  // The same through check_weird: 945 with A = 975, the sum of all its
  // proper divisors.
  load_candidate({{3, 3}, {5, 1}, {7, 1}});
  set_abundance("975");
  const Counters before = counters();
  check_loaded();
  EXPECT_INCREMENTS(before, 1u, 1u, 15u);
  EXPECT_FALSE(file_exists("err.txt"));
}

TEST_F(Semiperfect, EntryTestComesBeforeTheCount) {
  set_list({1, 3, 5});
  EXPECT_FALSE(subset_sum(S, 2, 10, 9));
  EXPECT_FALSE(subset_sum(S, 0, 2, 1));
  EXPECT_EQ(S.checksum, 0u);
  EXPECT_EQ(S.workpoint.total, 0u);
}

TEST_F(Semiperfect, TargetsZeroAndOneAreMetAtOnce) {
  set_list({1, 3, 5, 7, 9, 11});
  EXPECT_TRUE(subset_sum(S, 5, 0, 36));
  EXPECT_TRUE(subset_sum(S, 5, 1, 36));
  EXPECT_TRUE(subset_sum(S, 0, 0, 1));
  EXPECT_TRUE(subset_sum(S, 0, 1, 1));
  EXPECT_EQ(S.checksum, 4u);
  EXPECT_EQ(S.workpoint.total, 0u) << "no skip run for T <= 1";
}

TEST_F(Semiperfect, DEqualToTheComplementIsAnImmediateAnswer) {
  // 1, 3, 5, 7 with T = 9: D = 7 = E = 16 - 9, true at the first node.
  set_list({1, 3, 5, 7});
  EXPECT_TRUE(subset_sum(S, 3, 9, 16));
  EXPECT_EQ(S.checksum, 1u);
}

TEST_F(Semiperfect, TheSmallerOfTargetAndComplementIsPursued) {
  // 1, 3, 5, 7, 9 with T = 20: E = 5 < 20, so X = 5; D = 9 > 5 fails the
  // include branch at once; leaving 9 out gives (i 3, T 5, R 16), which
  // skips 7 and finds D = 5 = T. Two nodes.
  set_list({1, 3, 5, 7, 9});
  EXPECT_TRUE(subset_sum(S, 4, 20, 25));
  EXPECT_EQ(S.checksum, 2u);
  EXPECT_EQ(S.workpoint.total, 0u);
}

TEST_F(Semiperfect, SkipRunAddsAQuarterRoundedDown) {
  // 3 skipped: +0.
  set_list({1, 2, 11, 12, 13});
  EXPECT_TRUE(subset_sum(S, 4, 3, 39));
  EXPECT_EQ(S.checksum, 1u);
  EXPECT_EQ(S.workpoint.total, 0u);
  // 4 skipped: +1.
  set_list({1, 2, 10, 11, 12, 13});
  EXPECT_TRUE(subset_sum(S, 5, 3, 49));
  EXPECT_EQ(S.checksum, 2u);
  EXPECT_EQ(S.workpoint.total, 1u);
  // 9 skipped: +2.
  set_list({1, 2, 10, 11, 12, 13, 14, 15, 16, 17, 18});
  EXPECT_TRUE(subset_sum(S, 10, 3, 129));
  EXPECT_EQ(S.checksum, 3u);
  EXPECT_EQ(S.workpoint.total, 3u);
  EXPECT_EQ(S.workpoint.since_policy, 3u);
}

// Nodes traced by hand, one branch of the search each, with the counters
// they leave: checksum counts nodes, the work counter a quarter of every
// skip run (rounded down).
struct TracedSearch {
  const char *branch;
  std::vector<uint64_t> list;
  uint64_t target;
  bool found;
  uint64_t nodes, work;
};

TEST_F(Semiperfect, HandTracedSearchesCoverEveryBranch) {
  const std::vector<TracedSearch> rows{
      // T 10, R 29: 20 is skipped, R falls to 9 < 10.
      {"skip leaves less than the target", {1, 3, 5, 20}, 10, false, 1, 0},
      // T 13: D 9 <= X = min(12, 13); the nested node (T 3, R 16) skips 7
      // and 5 and meets D 3 = T.
      {"include branch found in the nested node", {1, 3, 5, 7, 9}, 13, true, 2, 0},
      // T 8: D 6 <= X 8, nested (T 2, R 10) skips 5 and 4 to R 1 < 2;
      // leaving 6 out, (T 8, R 10) takes D 5 > X 2, then (T 2, R 5) skips
      // 4 to R 1 < 2. Four nodes, no subset.
      {"include and leave-out both fail", {1, 4, 5, 6}, 8, false, 4, 0},
      // T 63: D 60 <= X 63; the nested node (T 3, R 66) skips the eight
      // entries 11..4 (work 2) and meets D 3 = T.
      {"nested node with a long skip run", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 60}, 63, true, 2, 2},
  };
  for (const TracedSearch &r : rows) {
    SCOPED_TRACE(r.branch);
    set_list(r.list);
    S.checksum = 0;
    S.workpoint = Tally();
    EXPECT_EQ(subset_sum(S, r.list.size() - 1, r.target, sum_of(r.list)), r.found);
    EXPECT_EQ(S.checksum, r.nodes);
    EXPECT_EQ(S.workpoint.total, r.work);
    EXPECT_EQ(S.workpoint.since_policy, r.work);
  }
}

TEST_F(Semiperfect, IncludeBranchFailsWithoutACallWhenDExceedsTheComplement) {
  // Node (i 3, T 11, R 16) over 1, 3, 5, 7, as in step 4 of the worked
  // example: D = 7 > E = 5, no nested call; leave 7 out, D = 5 = T.
  set_list({1, 3, 5, 7});
  EXPECT_TRUE(subset_sum(S, 3, 11, 16));
  EXPECT_EQ(S.checksum, 2u);
}

// --- abundance filter ----------------------------------------------------

TEST_F(Semiperfect, AbundanceZeroIsSemiperfect) {
  for (uint64_t n : {6u, 28u, 496u, 8128u}) {
    load_number(n);
    const Counters before = counters();
    check_loaded();
    EXPECT_INCREMENTS(before, 1u, 1u, 1u);
    EXPECT_EQ(divisor_cnt, 1u);
  }
  EXPECT_FALSE(file_exists("err.txt"));
}

TEST_F(Semiperfect, AbundanceOneIsSemiperfect) {
  load_candidate({{3, 3}, {5, 1}, {7, 1}});
  set_abundance("1");
  const Counters before = counters();
  check_loaded();
  EXPECT_INCREMENTS(before, 1u, 1u, 1u);
  EXPECT_FALSE(file_exists("err.txt"));
}

TEST_F(Semiperfect, AbundanceBelowTheSmallestPrimeIsWeird) {
  load_candidate({{3, 3}, {5, 1}, {7, 1}});
  set_abundance("2");
  Counters before = counters();
  check_loaded();
  EXPECT_INCREMENTS(before, 1u, 0u, 1u);
  EXPECT_EQ(findings(), weird_line(945));

  load_candidate({{11, 1}, {13, 2}, {17, 1}});
  set_abundance("10");
  before = counters();
  check_loaded();
  EXPECT_INCREMENTS(before, 1u, 0u, 1u);
  EXPECT_EQ(findings(), weird_line(945) + weird_line(11 * 169 * 17));
}

TEST_F(Semiperfect, AbundanceAtTheAbundanceBoundIsTestedAndJustAboveIsSkipped) {
  load_candidate({{3, 3}, {5, 1}, {7, 1}});  // A = 30
  S.abundance_bound = 30;
  Counters before = counters();
  check_loaded();
  EXPECT_INCREMENTS(before, 1u, 2u, 9u);

  S.abundance_bound = 29;
  divisor_cnt = 0;
  before = counters();
  check_loaded();
  EXPECT_INCREMENTS(before, 0u, 0u, 0u);
  EXPECT_EQ(divisor_cnt, 0u) << "no list is built";
  EXPECT_FALSE(file_exists("err.txt"));
}

TEST_F(Semiperfect, AbundanceAtTheDefaultAbundanceBound) {
  ASSERT_EQ(S.abundance_bound, 100000000000000ULL);
  // A = 10^14: tested. The list is all 15 proper divisors of 945, whose
  // total 975 is below A, so the first node fails its entry test.
  load_candidate({{3, 3}, {5, 1}, {7, 1}});
  set_abundance("100000000000000");
  Counters before = counters();
  check_loaded();
  EXPECT_INCREMENTS(before, 1u, 0u, 15u);
  EXPECT_EQ(findings(), weird_line(945));
  // A = 10^14 + 1: skipped.
  set_abundance("100000000000001");
  before = counters();
  check_loaded();
  EXPECT_INCREMENTS(before, 0u, 0u, 0u);
  EXPECT_EQ(findings(), weird_line(945));
}

TEST_F(Semiperfect, AbundanceBeyond64BitsIsSkipped) {
  S.abundance_bound = UINT64_MAX;
  load_candidate({{3, 3}, {5, 1}, {7, 1}});
  set_abundance("18446744073709551615");  // 2^64 - 1: tested
  Counters before = counters();
  check_loaded();
  EXPECT_INCREMENTS(before, 1u, 0u, 15u);
  set_abundance("18446744073709551616");  // 2^64: skipped
  before = counters();
  check_loaded();
  EXPECT_INCREMENTS(before, 0u, 0u, 0u);
  set_abundance("340282366920938463463374607431768211457");  // 2^128 + 1, held at 2^128 - 1: skipped
  check_loaded();
  EXPECT_INCREMENTS(before, 0u, 0u, 0u);
  EXPECT_EQ(findings(), weird_line(945));
}

TEST_F(Semiperfect, TooManyDivisorsLeavesOneLineAndNoWeirdLine) {
  load_candidate(odd_primes(21));
  set_abundance("1000");
  S.p_cnt = 4;
  S.checksum = 44;
  S.workpoint.total = 444;
  S.workpoint.since_policy = 44;
  const Counters before = counters();
  check_loaded();
  EXPECT_INCREMENTS(before, 1u, 0u, 0u);
  EXPECT_EQ(findings(), "1608822383670336453949542277065: too many divisors\n");
}

// --- findings lines ------------------------------------------------------

TEST_F(Semiperfect, WeirdLineIsOnDiskRightAfterTheCall) {
  load_number(70);
  check_loaded();
  {
    FILE *f = std::fopen("err.txt", "r");
    ASSERT_NE(f, nullptr);
    char line[100] = {0};
    ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "70 is WEIRD ODD!!!\n");
    EXPECT_EQ(std::fgetc(f), EOF);
    std::fclose(f);
  }
  load_number(836);
  check_loaded();
  EXPECT_EQ(read_file("err.txt"), "70 is WEIRD ODD!!!\n836 is WEIRD ODD!!!\n");
}

TEST_F(Semiperfect, WeirdLinesAreAppendedToAnExistingFile) {
  write_file("err.txt", "12345: too many divisors\n");
  load_number(4030);
  check_loaded();
  EXPECT_EQ(read_file("err.txt"), "12345: too many divisors\n" + weird_line(4030));
}

// Both kinds of finding, a weird number and a candidate with too many
// divisors, end the run when "err.txt" cannot be opened: ERR_FOPEN after one
// line on standard error that names the file and the reason.
struct UnopenableCase {
  const char *what;
  void (*load)();
  void (*step)();
  uint64_t tested;  // p_cnt afterwards
};

TEST_F(Semiperfect, UnopenableFindingsFileEndsTheRunWithErrFopen) {
  const std::vector<UnopenableCase> cases{
      {"weird number", [] { load_number(70); }, [] { check_loaded(); }, 1},
      {"too many divisors", [] { load_candidate(odd_primes(21)); }, [] { (void)generate_divisors(S, loaded.n, 10); },
       0},
  };
  for (const UnopenableCase &c : cases) {
    SCOPED_TRACE(c.what);
    CaseDir dir(c.what);
    ASSERT_EQ(mkdir("err.txt", 0755), 0);
    c.load();
    testing::internal::CaptureStderr();
    const int status = finish_status_of(c.step);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(status, NOT_FINISHED) << "the run must not go on when a finding can't be written";
    EXPECT_EQ(status, ERR_FOPEN);
    EXPECT_EQ(status, -108);
    EXPECT_NE(err.find("err.txt"), std::string::npos) << err;
    EXPECT_NE(err.find(std::strerror(EISDIR)), std::string::npos) << "names the reason: " << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(err.back(), '\n');
    EXPECT_EQ(S.p_cnt, c.tested);
  }
}

// --- the verdicts against the oracle -------------------------------------

TEST_F(Semiperfect, OracleAgreesWithTheKnownNumbers) {
  for (uint64_t n : KNOWN_WEIRD) {
    EXPECT_GT(sigma(n), 2 * n) << n;
    EXPECT_FALSE(oracle_semiperfect(n)) << n;
  }
  for (uint64_t n : KNOWN_SEMIPERFECT_ABUNDANT) {
    EXPECT_GT(sigma(n), 2 * n) << n;
    EXPECT_TRUE(oracle_semiperfect(n)) << n;
  }
}

TEST_F(Semiperfect, KnownWeirdNumbersAreWritten) {
  std::string want;
  for (uint64_t n : KNOWN_WEIRD) {
    load_number(n);
    const uint64_t before = S.p_cnt;
    check_loaded();
    EXPECT_EQ(S.p_cnt, before + 1);
    want += weird_line(n);
    EXPECT_EQ(findings(), want) << n;
  }
}

TEST_F(Semiperfect, KnownSemiperfectAbundantNumbersAreNotWritten) {
  for (uint64_t n : KNOWN_SEMIPERFECT_ABUNDANT) {
    load_number(n);
    const uint64_t before = S.p_cnt;
    check_loaded();
    EXPECT_EQ(S.p_cnt, before + 1);
    EXPECT_EQ(findings(), "") << n;
  }
}

TEST_F(Semiperfect, EveryAbundantNumberUpToTheLimitMatchesTheOracle) {
  std::vector<uint64_t> weird_found;
  std::string want;
  uint64_t tested = 0;
  for (uint64_t n = 2; n <= ORACLE_LIMIT; ++n) {
    const uint64_t s = sigma(n);
    if (s < 2 * n) continue;
    ++tested;
    load_number(n);
    const uint64_t before = S.p_cnt;
    check_loaded();
    ASSERT_EQ(S.p_cnt, before + 1) << n;
    const bool weird = !oracle_semiperfect(n);
    if (weird) {
      weird_found.push_back(n);
      want += weird_line(n);
    }
    struct stat st;
    const off_t size = stat("err.txt", &st) == 0 ? st.st_size : 0;
    ASSERT_EQ(static_cast<size_t>(size), want.size()) << "verdict differs from the oracle for " << n;
  }
  EXPECT_EQ(findings(), want);
  EXPECT_EQ(weird_found, KNOWN_WEIRD);
  EXPECT_GT(tested, 2500u);
}

TEST_F(Semiperfect, SubsetSumMatchesTheOracleOnRandomLists) {
  std::mt19937_64 rng(2024);
  for (int round = 0; round < 20000; ++round) {
    // Strictly ascending, entry 0 = 1.
    const size_t len = 1 + rng() % 24;
    std::vector<uint64_t> v{1};
    const uint64_t step = 1 + rng() % 60;
    while (v.size() < len) v.push_back(v.back() + 1 + rng() % step);
    uint64_t total = 0;
    for (uint64_t x : v) total += x;
    const uint64_t t = rng() % (total + 3);
    set_list(v);
    const uint64_t chk = S.checksum;
    const uint64_t wp = S.workpoint.total;
    const bool got = subset_sum(S, v.size() - 1, t, sum_of(v));
    ASSERT_EQ(got, t <= total && oracle_reaches(v, t)) << "round " << round << " target " << t;
    if (t > total)
      ASSERT_EQ(S.checksum, chk) << "rejected at the entry test, not counted";
    else
      ASSERT_GT(S.checksum, chk);
    Model model{v};
    ASSERT_EQ(model.run(v.size() - 1, t, total), got);
    ASSERT_EQ(S.checksum - chk, model.nodes) << "round " << round << " target " << t;
    ASSERT_EQ(S.workpoint.total - wp, model.work) << "round " << round << " target " << t;
  }
  EXPECT_EQ(S.workpoint.since_policy, S.workpoint.total);
}

TEST_F(Semiperfect, LongPathsMatchTheModel) {
  // Lists of a few hundred entries: a path takes up to a hundred or more of
  // them, deeper than the search keeps its pending branches in one frame,
  // and the sparser lists fail deep down and back out through them.
  std::mt19937_64 rng(77);
  uint64_t most_taken = 0, failed_includes = 0;
  for (int round = 0; round < 2000; ++round) {
    const size_t len = 100 + rng() % 300;
    std::vector<uint64_t> v{1};
    const uint64_t step = round % 2 == 0 ? 1 + rng() % 4 : 20 + rng() % 200;
    while (v.size() < len) v.push_back(v.back() + 1 + rng() % step);
    const uint64_t total = static_cast<uint64_t>(sum_of(v));
    const uint64_t t = rng() % (total + 1);
    set_list(v);
    const uint64_t chk = S.checksum, wp = S.workpoint.total;
    const bool got = subset_sum(S, v.size() - 1, t, total);
    Model model{v};
    ASSERT_EQ(model.run(v.size() - 1, t, total), got) << "round " << round;
    ASSERT_EQ(S.checksum - chk, model.nodes) << "round " << round;
    ASSERT_EQ(S.workpoint.total - wp, model.work) << "round " << round;
    most_taken = std::max(most_taken, model.most_taken);
    failed_includes += model.failed_includes;
  }
  EXPECT_GT(most_taken, 100u) << "no path was deep";
  EXPECT_GT(failed_includes, 1000u) << "hardly any search backed out";
}

TEST_F(Semiperfect, CountersMatchTheModelOnRealLists) {
  // The divisor lists of all abundant numbers up to 3000 (odd and even) and
  // of 945 and 1575 with several abundances.
  for (uint64_t n = 2; n <= 3000; ++n) {
    const uint64_t s = sigma(n);
    if (s < 2 * n) continue;
    load_number(n);
    const uint64_t a = s - 2 * n;
    ASSERT_TRUE(generate_divisors(S, n, a));
    std::vector<uint64_t> v;
    for (uint32_t k = 0; k < divisor_cnt; ++k) v.push_back(static_cast<uint64_t>(divisors[k]));
    uint64_t total = 0;
    for (uint64_t x : v) total += x;
    const uint64_t chk = S.checksum, wp = S.workpoint.total;
    const bool got = subset_sum(S, v.size() - 1, a, total);
    Model model{v};
    ASSERT_EQ(model.run(v.size() - 1, a, total), got) << n;
    ASSERT_EQ(S.checksum - chk, model.nodes) << n;
    ASSERT_EQ(S.workpoint.total - wp, model.work) << n;
  }
}

}  // namespace
