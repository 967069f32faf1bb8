// abundia-grid plan: the units it writes, run one after the other by the
// worker, walk exactly what one uninterrupted run walks.
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <sstream>

#include "support/command.h"
#include "support/process.h"
#include "tools/plan/cost_model.h"

namespace {

const std::string GRID = ABUNDIA_GRID_BIN;
constexpr unsigned long long LAST_TABLE_POSITION = 4999999;  // beyond it a following prime is scanned for

struct Plan {
  std::string dir;
  std::vector<std::string> names, files;
};

// How units are cut: {"--sectors", N} or {"--cpu", SECONDS}.
using UnitSize = std::vector<std::string>;

std::vector<std::string> fields_of(const std::string &line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string f; std::getline(in, f, ',');) fields.push_back(f);
  if (!line.empty() && line.back() == ',') fields.push_back("");
  return fields;
}

void read_manifest(Plan &p) {
  p.names.clear();
  p.files.clear();
  for (const std::string &l : lines_of(slurp(p.dir + "/manifest.csv"))) {
    if (l.rfind("name,", 0) == 0) continue;
    p.names.push_back(l.substr(0, l.find(',')));
    p.files.push_back(p.dir + "/" + p.names.back());
  }
}

Plan plan(const std::string &start_text, const UnitSize &size, const std::string &units) {
  Plan p;
  const std::string work = make_work_dir();
  spit(work + "/start", start_text);
  p.dir = work + "/units";
  std::vector<std::string> args{GRID, "plan", "--out", p.dir};
  args.insert(args.end(), size.begin(), size.end());
  args.insert(args.end(), {"--units", units, work + "/start"});
  const CommandResult r = run_command(args);
  EXPECT_EQ(r.status, 0) << r.err;
  read_manifest(p);
  return p;
}

Plan plan(const std::string &start_text, const std::string &sectors, const std::string &units) {
  return plan(start_text, UnitSize{"--sectors", sectors}, units);
}

// Result k ended at a sector stop exactly where unit k+1 begins: the same
// bounds and slot lines, the countdown used up.
void expect_linked(const std::string &result, const std::string &next_unit, const std::string &what) {
  const std::vector<std::string> r = lines_of(result), u = lines_of(next_unit);
  ASSERT_EQ(r.size(), u.size() + 1) << what << ":\n" << result;
  for (size_t k = 0; k < 4; ++k) EXPECT_EQ(r[k], u[k]) << what << " line " << k + 1;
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

// Plans the walk from `start` into units of the given size, runs every unit
// and one uninterrupted run, and holds the chain to the whole.
void expect_chain_equals_whole(const std::string &start, const UnitSize &size = {"--sectors", "2"}) {
  const Plan p = plan(start, size, "100000");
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

// Units cut by estimated CPU hold different numbers of sectors, and chain
// just the same.
TEST(PlanChain, FreshTenToTheThirteenCutByCpu) {
  expect_chain_equals_whole("10000000000000\n0\n100000000000000\n1\n0\n0\n0\n0\n2\n", {"--cpu", "0.5"});
}

// The manifest holds each unit's sectors (the unit's own line 9) and its
// estimate; no unit of several sectors overshoots the target by more than
// the cut rule allows (a unit is cut where it lies nearer the target as a
// ratio, so below 1.62 times it), and the sectors of all units are the sector
// starts of the walk, as the forecast counts them.
TEST(PlanByCpu, UnitsNearTheTargetAndEverySectorOnce) {
  const std::string start = "10000000000000\n0\n100000000000000\n1\n0\n0\n0\n0\n2\n";
  const double target = 0.5;
  const Plan p = plan(start, UnitSize{"--cpu", "0.5"}, "100000");
  const std::vector<std::string> rows = lines_of(slurp(p.dir + "/manifest.csv"));
  ASSERT_EQ(rows[0], "name,first_path,sectors,est_cpu_s");
  ASSERT_GE(rows.size(), 10u);
  unsigned long long sectors = 0;
  std::vector<unsigned long long> counts;
  double total = 0;
  for (size_t k = 1; k < rows.size(); ++k) {
    const std::vector<std::string> f = fields_of(rows[k]);
    ASSERT_EQ(f.size(), 4u) << rows[k];
    const unsigned long long n = std::stoull(f[2]);
    const double est = std::stod(f[3]);
    EXPECT_EQ(lines_of(slurp(p.dir + "/" + f[0]))[8], f[2]) << f[0];
    EXPECT_GE(n, 1u);
    EXPECT_GT(est, 0) << f[0];
    if (n > 1 && est >= 1.62 * target) {
      // Only a light stretch that joined the heavy sector after it (a unit
      // far below the target is not worth sending) makes a unit of several
      // sectors pass 1.62 times the target: its sectors before the last
      // are estimated below a tenth of the target.
      const Plan head = plan(slurp(p.dir + "/" + f[0]), std::to_string(n - 1), "1");
      const std::vector<std::string> head_rows = lines_of(slurp(head.dir + "/manifest.csv"));
      ASSERT_EQ(head_rows.size(), 2u) << rows[k];
      EXPECT_LT(std::stod(fields_of(head_rows[1])[3]), 0.1 * target) << rows[k];
    }
    sectors += n;
    counts.push_back(n);
    total += est;
  }
  EXPECT_NE(*std::min_element(counts.begin(), counts.end()), *std::max_element(counts.begin(), counts.end()))
      << "units cut by cost hold different numbers of sectors";

  const std::string work = make_work_dir();
  spit(work + "/start", start);
  const CommandResult f = run_command({GRID, "forecast", work + "/start"});
  ASSERT_EQ(f.status, 0) << f.err;
  const std::vector<std::string> out = lines_of(f.out);
  ASSERT_EQ(out.size(), 2u) << f.out;
  EXPECT_EQ(out[0],
            "upperbound,start_path,sectors,est_cpu_s,uncertainty_s,sampling_error_s,sectors_estimated,estimate_cpu_s");
  const std::vector<std::string> v = fields_of(out[1]);
  ASSERT_EQ(v.size(), 8u) << out[1];
  EXPECT_EQ(v[0], "10000000000000");
  EXPECT_EQ(v[1], "");
  EXPECT_EQ(std::stoull(v[2]), sectors) << "every sector start of the walk, each in one unit";
  EXPECT_GT(std::stod(v[4]), std::stod(v[5])) << "the stated uncertainty includes the sampling error";
  // The plan prices the same sectors, each of its units adding a run's
  // start-up: its total lies within the forecast's stated uncertainty.
  const double forecast = std::stod(v[3]);
  EXPECT_GT(forecast, 0);
  EXPECT_NEAR(total, forecast + static_cast<double>(rows.size() - 2) * RUN_SECONDS, std::stod(v[4])) << out[1];
}

// A unit far below its target costs the grid as much as any other (scheduler
// requests, downloads, uploads, a validation) for milliseconds of work, so
// its sectors join a neighbour wherever the work cap lets them. Early in the
// 10^18 walk one heavy sector after another passes the cap alone, three
// light ones between each two: they go with the heavy sector before them,
// whose run stops at the cap anyway. Deep in the 10^24 stretch a light
// stretch comes before a sector above the target: it joins that sector.
// Where the cap keeps a light stretch from both its neighbours (each near
// the cap), the unit stays, and the plan says so.
TEST(PlanByCpu, NoUnitFarBelowTheTargetWhereTheCapLetsItJoinANeighbour) {
  const struct {
    const char *place, *start, *cpu, *units;
    int small;  // units below a tenth of the target that the cap keeps apart
  } cases[] = {
      {"10^18, heavy sectors past the cap", "1000000000000000000\n0\n100000000000000\n1\n0\n0\n0\n0\n1\n", "30", "60",
       0},
      {"10^24 stretch, a light stretch before a sector above the target",
       "1000000000000000000000000\n0\n100000000000000\n8\n0\n0\n0\n0\n1\n1 2 3\n3 1 7\n4 1 11\n6 2 17\n11 1 "
       "37\n48 1 227\n65 3 317\n",
       "4", "3", 0},
      {"10^18, a light stretch between two units near the cap",
       "1000000000000000000\n0\n100000000000000\n6\n0\n0\n0\n0\n1\n1 1 3\n2 1 5\n3 1 7\n6 2 17\n13 1 43\n", "30", "3",
       1},
  };
  for (const auto &c : cases) {
    const std::string work = make_work_dir();
    spit(work + "/start", c.start);
    const CommandResult r =
        run_command({GRID, "plan", "--out", work + "/units", "--cpu", c.cpu, "--units", c.units, work + "/start"});
    ASSERT_EQ(r.status, 0) << c.place << ": " << r.err;
    const std::vector<std::string> rows = lines_of(slurp(work + "/units/manifest.csv"));
    ASSERT_EQ(rows.size(), std::stoul(c.units) + 1) << c.place;
    int small = 0;
    for (size_t k = 1; k < rows.size(); ++k)
      if (std::stod(fields_of(rows[k])[3]) < 0.1 * std::stod(c.cpu)) ++small;
    EXPECT_EQ(small, c.small) << c.place << ":\n" << slurp(work + "/units/manifest.csv");
    EXPECT_EQ(r.err.find("below a tenth of the target") != std::string::npos, c.small > 0) << c.place << ": " << r.err;
  }
}

// The plan says how many runs one after the other its heaviest unit may
// take (the rounds of the grid that the campaign's end waits for): the
// 10^18 sector below 3·5·7·17·59 passes the cap (the worker takes two runs
// for it, the grid test shows), the start of 10^21 in units of 30 s never.
TEST(PlanByCpu, SaysHowLongTheLongestChainOfRunsMayBe) {
  const struct {
    const char *place, *start;
    unsigned long long at_least;  // runs; 0: no chain expected
  } cases[] = {
      {"the 10^18 sector below 3·5·7·17·59",
       "1000000000000000000\n0\n100000000000000\n6\n0\n0\n0\n0\n1\n1 1 3\n2 1 5\n3 1 7\n6 1 17\n16 1 59\n", 2},
      {"the start of 10^21", "1000000000000000000000\n0\n100000000000000\n1\n0\n0\n0\n0\n1\n", 0},
  };
  for (const auto &c : cases) {
    const std::string work = make_work_dir();
    spit(work + "/start", c.start);
    const CommandResult r =
        run_command({GRID, "plan", "--out", work + "/units", "--cpu", "30", "--units", "3", work + "/start"});
    ASSERT_EQ(r.status, 0) << c.place << ": " << r.err;
    const std::string said = "the longest chain expected: ";
    const size_t at = r.err.find(said);
    if (c.at_least == 0) {
      EXPECT_EQ(at, std::string::npos) << c.place << ": " << r.err;
      continue;
    }
    ASSERT_NE(at, std::string::npos) << c.place << ": " << r.err;
    const size_t runs = r.err.find("up to about ", at);
    ASSERT_NE(runs, std::string::npos) << r.err;
    EXPECT_GE(std::stoull(r.err.substr(runs + 12)), c.at_least) << c.place << ": " << r.err;
  }
}

// A run stops short once its divisor work passes the worker's cap, leaving a
// gap to plan again. In the middle of the 10^21 walk a unit of 100 CPU s
// would pass the cap several times over, and the sampled estimate of the
// divisor work there is precise (a standard deviation of a few tenths of a
// per cent): the plan cuts the unit near the cap rather than at half of it,
// where it cuts once the estimate is coarse, and the worker walks the whole
// unit without stopping short.
TEST(PlanByCpu, CutNearTheWorkCapWhereTheEstimateIsPrecise) {
  const std::string middle_of_21 =
      "1000000000000000000000\n0\n100000000000000\n5\n0\n0\n0\n0\n100000\n1 2 3\n3 1 7\n9 2 29\n13 3 43\n";
  const Plan p = plan(middle_of_21, UnitSize{"--cpu", "100"}, "1");
  ASSERT_EQ(p.files.size(), 1u);
  const std::vector<std::string> r = lines_of(run_units(ABUNDIA_BIN, p.files)[0]);
  ASSERT_GE(r.size(), 10u);
  EXPECT_EQ(r.back(), "c") << "the unit's sectors used up, not stopped by the cap";
  const double workpoint = std::stod(r[5]), cap = static_cast<double>(WORK_CAP);
  EXPECT_LT(workpoint, cap);
  EXPECT_GT(workpoint, 0.6 * cap) << "cut short of the cap by more than the estimate's error asks";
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
// continues from its last unit as if it had been made in one go, also when
// the first call ends with the walk's tail, a unit of its own, still to write.
TEST(PlanContinue, TwoCallsWriteWhatOneCallWrites) {
  const std::string start_13 = "10000000000000\n0\n100000000000000\n1\n0\n0\n0\n0\n2\n";
  const std::string start_12 = "1000000000000\n0\n100000000000000\n1\n0\n0\n0\n0\n2\n";
  const struct {
    std::string start;
    UnitSize size;
    size_t first_call;  // units of the first call
    size_t units;       // of the whole plan
  } cases[] = {
      {start_13, {"--sectors", "2"}, 4, 9}, {start_13, {"--cpu", "0.3"}, 4, 9}, {start_12, {"--cpu", "0.2"}, 2, 3}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.size[0] + " " + c.size[1]);
    const Plan once = plan(c.start, c.size, std::to_string(c.units));
    const Plan twice = plan(c.start, c.size, std::to_string(c.first_call));
    std::vector<std::string> args{GRID, "plan", "--out", twice.dir};
    args.insert(args.end(), c.size.begin(), c.size.end());
    args.insert(args.end(), {"--units", std::to_string(c.units - c.first_call)});
    const CommandResult again = run_command(args);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(slurp(twice.dir + "/manifest.csv"), slurp(once.dir + "/manifest.csv"));
    ASSERT_EQ(once.names.size(), c.units);
    for (const std::string &n : once.names) EXPECT_EQ(slurp(twice.dir + "/" + n), slurp(once.dir + "/" + n)) << n;
  }
}

// A manifest written before units had estimates is continued: its header
// gains the column, its units keep an empty (unknown) estimate, and the new
// units are those one plan would have written.
TEST(PlanContinue, AManifestWithoutEstimates) {
  const std::string start = "10000000000000\n0\n100000000000000\n1\n0\n0\n0\n0\n2\n";
  const Plan once = plan(start, "2", "6");
  Plan old = plan(start, "2", "3");
  std::string stripped = "name,first_path,sectors\n";
  for (const std::string &l : lines_of(slurp(old.dir + "/manifest.csv")))
    if (l.rfind("name,", 0) != 0) stripped += l.substr(0, l.rfind(',')) + "\n";
  spit(old.dir + "/manifest.csv", stripped);
  const CommandResult again = run_command({GRID, "plan", "--out", old.dir, "--sectors", "2", "--units", "3"});
  ASSERT_EQ(again.status, 0) << again.err;
  const std::vector<std::string> rows = lines_of(slurp(old.dir + "/manifest.csv")),
                                 expected = lines_of(slurp(once.dir + "/manifest.csv"));
  ASSERT_EQ(rows.size(), expected.size());
  EXPECT_EQ(rows[0], expected[0]);
  for (size_t k = 1; k < rows.size(); ++k) {
    const std::string &e = expected[k];
    EXPECT_EQ(rows[k], k <= 3 ? e.substr(0, e.rfind(',') + 1) : e) << "row " << k;
  }
  read_manifest(old);
  for (size_t k = 0; k < old.names.size(); ++k) EXPECT_EQ(slurp(old.files[k]), slurp(once.files[k])) << old.names[k];
}

// Bad sizes are refused before anything is written.
TEST(PlanRefuses, BadUnitSizes) {
  const struct {
    UnitSize size;
    const char *message;
  } cases[] = {
      {{"--cpu", "0"}, "--cpu needs a number of seconds above 0, not '0'"},
      {{"--cpu", "-30"}, "--cpu needs a number of seconds above 0, not '-30'"},
      {{"--cpu", "thirty"}, "--cpu needs a number of seconds above 0, not 'thirty'"},
      {{"--cpu", "30s"}, "--cpu needs a number of seconds above 0, not '30s'"},
      {{"--cpu", "1e999"}, "--cpu needs a number of seconds above 0, not '1e999'"},
      {{"--cpu", ""}, "--cpu needs a number of seconds above 0, not ''"},
      {{"--sectors", "0"}, "--sectors needs a whole number of at least 1, not '0'"},
      {{"--sectors", "2", "--cpu", "30"}, "plan needs --out, --sectors or --cpu"},
      {{}, "plan needs --out, --sectors or --cpu"},
  };
  for (const auto &c : cases) {
    const std::string work = make_work_dir();
    spit(work + "/start", "10000000000000\n0\n100000000000000\n1\n0\n0\n0\n0\n2\n");
    std::vector<std::string> args{GRID, "plan", "--out", work + "/units"};
    args.insert(args.end(), c.size.begin(), c.size.end());
    args.insert(args.end(), {"--units", "3", work + "/start"});
    const CommandResult r = run_command(args);
    const std::string what = c.size.empty() ? "no size" : c.size[0] + " " + c.size[1];
    EXPECT_EQ(r.status, 2) << what;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << what << ": " << r.err;
    EXPECT_NE(access((work + "/units").c_str(), F_OK), 0) << what << ": nothing is written";
  }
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

// A plan continued from a manifest that is not one is refused, naming the
// line, and nothing is added: not a row, not a unit file.
TEST(PlanRefuses, ManifestsItCannotContinue) {
  const std::string start = "10000000000000\n0\n100000000000000\n1\n0\n0\n0\n0\n2\n";
  const Plan good = plan(start, "2", "2");
  const std::vector<std::string> rows = lines_of(slurp(good.dir + "/manifest.csv"));
  ASSERT_EQ(rows.size(), 3u);
  const std::string first = rows[1], last = rows[2];
  const std::string name = last.substr(0, last.find(','));
  const std::string path = last.substr(last.find(',') + 1, last.find(',', last.find(',') + 1) - last.find(',') - 1);
  const struct {
    const char *what;
    std::string manifest, message;
  } cases[] = {
      {"another header", "name,sectors\n" + first + "\n", "manifest.csv: line 1: not a manifest"},
      {"empty", "", "manifest.csv: line 1: not a manifest"},
      {"only the header", rows[0] + "\n", "manifest.csv: holds no unit to continue from"},
      {"a field short", rows[0] + "\n" + first + "\n" + name + "," + path + ",2\n", "manifest.csv: line 3: not '"},
      {"no name", rows[0] + "\n" + first + "\n," + path + ",2,1.0\n", "manifest.csv: line 3: not '"},
      {"sectors not a number", rows[0] + "\n" + first + "\n" + name + "," + path + ",two,1.0\n",
       "manifest.csv: line 3: not '"},
      {"estimate not a number", rows[0] + "\n" + first + "\n" + name + "," + path + ",2,fast\n",
       "manifest.csv: line 3: not '"},
      {"estimate below 0", rows[0] + "\n" + first + "\n" + name + "," + path + ",2,-1\n",
       "manifest.csv: line 3: not '"},
      {"an empty row", rows[0] + "\n\n" + last + "\n", "manifest.csv: line 2: not '"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    spit(good.dir + "/manifest.csv", c.manifest);
    const CommandResult r = run_command({GRID, "plan", "--out", good.dir, "--sectors", "2", "--units", "1"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(slurp(good.dir + "/manifest.csv"), c.manifest);
    EXPECT_NE(access((good.dir + "/abundia_000002").c_str(), F_OK), 0) << "a unit file was added";
  }
}

// The work generator reads a plan through `manifest`: each unit's name and
// its estimate as the manifest holds it ("-" when unknown), from a given
// unit on, or how many units there are.
TEST(PlanManifest, ListsTheUnitsAsTheManifestHoldsThem) {
  const std::string start = "10000000000000\n0\n100000000000000\n1\n0\n0\n0\n0\n2\n";
  const Plan p = plan(start, "2", "3");
  std::vector<std::string> expected;
  for (const std::string &l : lines_of(slurp(p.dir + "/manifest.csv")))
    if (l.rfind("name,", 0) != 0) {
      const std::vector<std::string> f = fields_of(l);
      ASSERT_EQ(f.size(), 4u) << l;
      ASSERT_FALSE(f[3].empty()) << l;
      expected.push_back(f[0] + " " + f[3]);
    }
  ASSERT_EQ(expected.size(), 3u);
  const struct {
    std::vector<std::string> options;
    std::vector<std::string> lines;
  } cases[] = {
      {{}, expected},
      {{"--from", "1"}, {expected[1], expected[2]}},
      {{"--from", "3"}, {}},
      {{"--count"}, {"3"}},
  };
  for (const auto &c : cases) {
    std::vector<std::string> argv = {GRID, "manifest"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.push_back(p.dir);
    SCOPED_TRACE(argv.size() > 3 ? argv[2] : "all");
    const CommandResult r = run_command(argv);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines_of(r.out), c.lines) << r.out;
  }
  // A plan made before units had estimates: every estimate unknown.
  const std::vector<std::string> rows = lines_of(slurp(p.dir + "/manifest.csv"));
  std::string stripped = "name,first_path,sectors\n";
  for (size_t k = 1; k < rows.size(); ++k) stripped += rows[k].substr(0, rows[k].rfind(',')) + "\n";
  spit(p.dir + "/manifest.csv", stripped);
  const CommandResult old = run_command({GRID, "manifest", "--from", "2", p.dir});
  EXPECT_EQ(old.status, 0) << old.err;
  EXPECT_EQ(old.out, p.names[2] + " -\n");
  // A manifest that is not one is a failure that names its line, with
  // nothing on standard output for the generator to create.
  spit(p.dir + "/manifest.csv", rows[0] + "\n" + rows[1] + "\n" + p.names[1] + ",1,two,1.0\n");
  const CommandResult bad = run_command({GRID, "manifest", p.dir});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_NE(bad.err.find("manifest.csv: line 3: not '"), std::string::npos) << bad.err;
}

}  // namespace
