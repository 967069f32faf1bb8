// abundia-grid plan: the units it writes, run one after the other by the
// worker, walk exactly what one uninterrupted run walks.
#include <gtest/gtest.h>

#include <sstream>

#include "support/command.h"
#include "support/process.h"

namespace {

const std::string GRID = ABUNDIA_GRID_BIN;
constexpr unsigned long long LAST_TABLE_POSITION = 4999999;  // beyond it a following prime is scanned for

struct Plan {
  std::string dir;
  std::vector<std::string> names, files;
};

Plan plan(const std::string &start_text, const std::string &sectors, const std::string &units) {
  Plan p;
  const std::string work = make_work_dir();
  spit(work + "/start", start_text);
  p.dir = work + "/units";
  const CommandResult r = run_command({GRID, "plan", "--out", p.dir, "--sectors", sectors, "--units", units, work + "/start"});
  EXPECT_EQ(r.status, 0) << r.err;
  for (const std::string &l : lines_of(slurp(p.dir + "/manifest.csv"))) {
    if (l.rfind("name,", 0) == 0) continue;
    p.names.push_back(l.substr(0, l.find(',')));
    p.files.push_back(p.dir + "/" + p.names.back());
  }
  return p;
}

// Result k ended at a sector stop exactly where unit k+1 begins: the same
// bounds and slot lines, the countdown used up.
void expect_linked(const std::string &result, const std::string &next_unit, const std::string &what) {
  const std::vector<std::string> r = lines_of(result), u = lines_of(next_unit);
  ASSERT_EQ(r.size(), u.size() + 1) << what << ":\n" << result;
  for (size_t k : {0, 1, 2, 3}) EXPECT_EQ(r[k], u[k]) << what << " line " << k + 1;
  EXPECT_EQ(r[8], "0") << what;
  for (size_t k = 9; k < u.size(); ++k) EXPECT_EQ(r[k], u[k]) << what << " line " << k + 1;
  EXPECT_EQ(r.back(), "c") << what;
}

// Prime steps that a start from a work unit spends rebuilding its slots:
// one per slot whose following prime comes from the table.
unsigned long long rebuild_steps(const std::string &unit) {
  const std::vector<std::string> u = lines_of(unit);
  unsigned long long steps = 0;
  for (size_t k = 9; k < u.size(); ++k) {
    EXPECT_LT(std::stoull(u[k]), LAST_TABLE_POSITION) << "a slot beyond the table: " << u[k];
    ++steps;
  }
  return steps;
}

// Plans the walk from `start` into units of `sectors`, runs every unit and
// one uninterrupted run, and holds the chain to the whole.
void expect_chain_equals_whole(const std::string &start) {
  const Plan p = plan(start, "2", "100000");
  ASSERT_GE(p.files.size(), 3u);
  const std::vector<std::string> results = run_units(ABUNDIA_BIN, p.files);

  std::vector<std::string> whole_unit = lines_of(start);
  whole_unit[8] = "1000000000";
  std::string whole_text;
  for (const std::string &l : whole_unit) whole_text += l + "\n";
  const std::string whole_dir = make_work_dir();
  spit(whole_dir + "/inp.txt", whole_text);
  run_in_dir(ABUNDIA_BIN, whole_dir);
  const std::vector<std::string> whole = lines_of(slurp(whole_dir + "/result.txt"));
  ASSERT_EQ(whole.size(), 10u) << "the uninterrupted run ends by exhausting the walk";
  ASSERT_EQ(whole.back(), "t");

  unsigned long long sum[4] = {0, 0, 0, 0};  // p_cnt, workpoint, primepoint, checksum
  unsigned long long extra_rebuild = 0;
  for (size_t k = 0; k < results.size(); ++k) {
    const std::vector<std::string> r = lines_of(results[k]);
    ASSERT_GE(r.size(), 10u) << p.names[k] << ":\n" << results[k];
    for (int c = 0; c < 4; ++c) sum[c] += std::stoull(r[4 + static_cast<size_t>(c)]);
    if (k + 1 < results.size()) {
      expect_linked(results[k], slurp(p.files[k + 1]), p.names[k]);
      extra_rebuild += rebuild_steps(slurp(p.files[k + 1]));
    } else {
      EXPECT_EQ(r.size(), 10u) << "the last unit exhausts the walk:\n" << results[k];
      EXPECT_EQ(r.back(), "t");
    }
  }
  EXPECT_EQ(sum[0], std::stoull(whole[4])) << "tested candidates";
  EXPECT_EQ(sum[1], std::stoull(whole[5])) << "divisor work";
  EXPECT_EQ(sum[3], std::stoull(whole[7])) << "checksum";
  // Each unit after the first rebuilds its slots from their primes, which
  // the uninterrupted run did once when it opened them.
  EXPECT_EQ(sum[2], std::stoull(whole[6]) + extra_rebuild) << "prime steps";
}

TEST(PlanChain, FreshTenToTheThirteenInUnitsOfTwoSectors) {
  expect_chain_equals_whole("10000000000000\n0\n100000000000000\n1\n0\n0\n0\n0\n2\n");
}

// Inside a sector, not at its start: 5^2 * 19^4 * 23 in the walk of 10^13.
TEST(PlanChain, FromAMidWalkState) {
  expect_chain_equals_whole("10000000000000\n0\n100000000000000\n4\n0\n0\n0\n0\n2\n2 2 5\n7 4 19\n8 1 23\n");
}

// Far too large to walk whole here: each of the first few dozen units of one
// sector ends where the next begins.
TEST(PlanChain, TenToTheTwentyFirstOneSectorPerUnit) {
  const Plan p = plan("1000000000000000000000\n0\n100000000000000\n1\n0\n0\n0\n0\n1\n", "1", "31");
  ASSERT_EQ(p.files.size(), 31u);
  const std::vector<std::string> results =
      run_units(ABUNDIA_BIN, std::vector<std::string>(p.files.begin(), p.files.end() - 1));
  for (size_t k = 0; k + 1 < p.files.size(); ++k) expect_linked(results[k], slurp(p.files[k + 1]), p.names[k]);
}

// A server keeps a cushion of unsent units by planning again: the plan
// continues from its last unit as if it had been made in one go.
TEST(PlanContinue, TwoCallsWriteWhatOneCallWrites) {
  const std::string start = "10000000000000\n0\n100000000000000\n1\n0\n0\n0\n0\n2\n";
  const Plan once = plan(start, "2", "9");
  const Plan twice = plan(start, "2", "4");
  const CommandResult again = run_command({GRID, "plan", "--out", twice.dir, "--sectors", "2", "--units", "5"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(slurp(twice.dir + "/manifest.csv"), slurp(once.dir + "/manifest.csv"));
  ASSERT_EQ(once.names.size(), 9u);
  for (const std::string &n : once.names) EXPECT_EQ(slurp(twice.dir + "/" + n), slurp(once.dir + "/" + n)) << n;
}

TEST(PlanRefuses, StatesItCannotPlanFrom) {
  const struct {
    const char *name, *start, *message;
  } cases[] = {
      // With an abundance bound of 10 the bound after 3*5*7*11 is 383: the
      // walk never puts 13 in the next slot.
      {"below the bound", "10000000000000\n0\n10\n6\n0\n0\n0\n0\n2\n1 1 3\n2 1 5\n3 1 7\n4 1 11\n5 1 13\n",
       "slot 5 (prime 13) lies below the bound"},
      {"no state", "10000000000000\n0\n", "line 3: missing abundance bound"},
  };
  for (const auto &c : cases) {
    const std::string work = make_work_dir();
    spit(work + "/start", c.start);
    const CommandResult r =
        run_command({GRID, "plan", "--out", work + "/units", "--sectors", "2", "--units", "3", work + "/start"});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
  }
}

}  // namespace
