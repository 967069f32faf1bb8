// abundia-grid ledger: a small campaign planned, run with the worker and
// recorded as the grid's assimilator would record it; replays, a work-cap
// stop and its gap, a failed unit, concurrent writers and findings.
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "support/command.h"
#include "support/process.h"

namespace {

const std::string GRID = ABUNDIA_GRID_BIN;

std::map<std::string, std::string> status_of(const std::string &db) {
  std::map<std::string, std::string> m = ledger_status(GRID, db);
  EXPECT_FALSE(m.empty()) << "ledger status of " << db << " failed";
  return m;
}

std::string field(const std::string &csv_line, int n) {
  std::istringstream in(csv_line);
  std::string f;
  for (int k = 0; k <= n; ++k) std::getline(in, f, ',');
  return f;
}

// A 10^12 campaign in units of 20 sectors, each unit run by the worker.
class Campaign : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new std::string(make_work_dir());
    spit(*dir_ + "/start", "1000000000000\n0\n100000000000000\n1\n0\n0\n0\n0\n20\n");
    const CommandResult p = run_command({GRID, "plan", "--out", *dir_ + "/units", "--sectors", "20", "--units", "1000",
                                         "--prefix", "c12", *dir_ + "/start"});
    ASSERT_EQ(p.status, 0) << p.err;
    names_ = new std::vector<std::string>;
    std::vector<std::string> files;
    for (const std::string &l : lines_of(slurp(*dir_ + "/units/manifest.csv"))) {
      if (l.rfind("name,", 0) == 0) continue;
      names_->push_back(field(l, 0));
      files.push_back(*dir_ + "/units/" + names_->back());
    }
    const std::vector<std::string> results = run_units(ABUNDIA_BIN, files);
    for (size_t k = 0; k < results.size(); ++k) spit(*dir_ + "/" + (*names_)[k] + ".result", results[k]);
  }

  // A new ledger that knows the campaign's units, planned again into `units`.
  std::string planned_ledger(const std::string &units) {
    const std::string db = make_work_dir() + "/ledger.db";
    const CommandResult r = run_command({GRID, "plan", "--out", units, "--sectors", "20", "--units", "1000", "--prefix",
                                         "c12", "--db", db, *dir_ + "/start"});
    EXPECT_EQ(r.status, 0) << r.err;
    return db;
  }
  CommandResult add(const std::string &db, const std::string &name, const std::string &file,
                    const std::string &host = "host-a") {
    return run_command({GRID, "ledger", "--db", db, "add", "--result-id", "id-" + name, "--host", host, "--runtime",
                        "1.5", name, file});
  }
  // A ledger of the campaign in which unit `name` stopped at a work cap: its
  // prime-step count one below a multiple of 400,000,000 and above the cap,
  // the run stops at the first entry after its next prime step.
  std::string ledger_with_capped(const std::string &name) {
    const std::string units = make_work_dir() + "/units";
    const std::string db = planned_ledger(units);
    std::vector<std::string> unit = lines_of(slurp(unit_of(name)));
    unit[6] = "40399999999";
    std::string text;
    for (const std::string &l : unit) text += l + "\n";
    spit(units + "/capped-copy", text);
    const std::string capped_result = run_units(ABUNDIA_BIN, {units + "/capped-copy"})[0];
    const std::vector<std::string> capped_lines = lines_of(capped_result);
    EXPECT_EQ(capped_lines.back(), "t") << capped_result;
    EXPECT_NE(capped_lines.at(3), "1") << "the capped run must stop inside the walk: " << capped_result;
    spit(units + "/capped.result", capped_result);
    for (const std::string &n : *names_)
      EXPECT_EQ(add(db, n, n == name ? units + "/capped.result" : result_of(n)).status, 0);
    return db;
  }

  // Writes the unit that closes the ledger's one gap, runs it, adds its
  // result, and returns the result's lines.
  std::vector<std::string> close_the_gap(const std::string &db) {
    const std::string closing_dir = make_work_dir();
    const CommandResult w = run_command({GRID, "ledger", "--db", db, "gaps", "--write", closing_dir});
    EXPECT_EQ(w.status, 0) << w.err;
    const std::vector<std::string> gaps = lines_of(w.out);
    if (gaps.size() != 2) {
      ADD_FAILURE() << w.out;
      return {};
    }
    const std::string closer = field(gaps[1], 4);
    EXPECT_FALSE(closer.empty());
    const std::string closer_result = run_units(ABUNDIA_BIN, {closing_dir + "/" + closer})[0];
    spit(closing_dir + "/closer.result", closer_result);
    EXPECT_EQ(add(db, closer, closing_dir + "/closer.result").status, 0);
    return lines_of(closer_result);
  }

  static std::string result_of(const std::string &name) { return *dir_ + "/" + name + ".result"; }
  static std::string unit_of(const std::string &name) { return *dir_ + "/units/" + name; }

  static std::string *dir_;
  static std::vector<std::string> *names_;
};
std::string *Campaign::dir_;
std::vector<std::string> *Campaign::names_;

TEST_F(Campaign, AllResultsAddUpAndReplayingChangesNothing) {
  ASSERT_GE(names_->size(), 4u);
  // The ledger learns of the units by planning a copy of the same range.
  const std::string units = make_work_dir() + "/units";
  const std::string db = planned_ledger(units);
  for (const std::string &n : *names_) ASSERT_EQ(slurp(units + "/" + n), slurp(unit_of(n))) << n;
  for (const std::string &n : *names_) ASSERT_EQ(add(db, n, result_of(n)).status, 0);

  // One uninterrupted run of the whole range.
  const std::string whole = make_work_dir();
  spit(whole + "/inp.txt", "1000000000000\n0\n100000000000000\n1\n0\n0\n0\n0\n1000000\n");
  run_in_dir(ABUNDIA_BIN, whole);
  const std::vector<std::string> w = lines_of(slurp(whole + "/result.txt"));
  ASSERT_GE(w.size(), 9u);
  std::map<std::string, std::string> s = status_of(db);
  EXPECT_EQ(s["units"], std::to_string(names_->size()));
  EXPECT_EQ(s["done"], std::to_string(names_->size()));
  EXPECT_EQ(s["failed"], "0");
  EXPECT_EQ(s["in_flight"], "0");
  EXPECT_EQ(s["gaps"], "0");
  EXPECT_EQ(s["tested"], w[4]);
  EXPECT_EQ(s["divisor_work"], w[5]);
  EXPECT_EQ(s["checksum"], w[7]);
  // Every unit but the last walks its 20 sectors; 1.5 s each.
  const long walked = std::stol(s["sectors_walked"]);
  EXPECT_GT(walked, 20L * static_cast<long>(names_->size() - 1));
  EXPECT_NEAR(std::stod(s["cpu_seconds_per_sector"]),
              1.5 * static_cast<double>(names_->size()) / static_cast<double>(walked), 1e-5);

  const std::string before = slurp(db);
  const std::string reports = run_command({GRID, "ledger", "--db", db, "status"}).out +
                              run_command({GRID, "ledger", "--db", db, "findings"}).out +
                              run_command({GRID, "ledger", "--db", db, "gaps"}).out;
  for (const std::string &n : *names_) ASSERT_EQ(add(db, n, result_of(n)).status, 0);
  EXPECT_EQ(slurp(db), before) << "replaying the results changed the ledger file";
  EXPECT_EQ(run_command({GRID, "ledger", "--db", db, "status"}).out +
                run_command({GRID, "ledger", "--db", db, "findings"}).out +
                run_command({GRID, "ledger", "--db", db, "gaps"}).out,
            reports);
}

// A unit is named to `add` by its name or by its file, as the plan wrote it;
// either way the result is the planned unit's. What the ledger did not plan
// is refused and changes nothing, unless it was planned elsewhere.
TEST_F(Campaign, AddTakesThePlannedUnitByNameOrFile) {
  const std::string work = make_work_dir();
  const std::string db = planned_ledger(work + "/units");
  const std::string n0 = (*names_)[0], n1 = (*names_)[1], n2 = (*names_)[2];
  const struct { std::string unit, dir; } ways[] = {{n0, "."}, {work + "/units/" + n1, "."}, {"units/" + n2, work}};
  for (const auto &w : ways) {
    const std::string name = w.unit.substr(w.unit.rfind('/') + 1);
    const CommandResult r = run_command({GRID, "ledger", "--db", db, "add", w.unit, result_of(name)}, w.dir);
    EXPECT_EQ(r.status, 0) << w.unit << ": " << r.err;
  }
  std::map<std::string, std::string> s = status_of(db);
  EXPECT_EQ(s["units"], std::to_string(names_->size()));
  EXPECT_EQ(s["done"], "3");
  EXPECT_EQ(s["in_flight"], std::to_string(names_->size() - 3));

  // A copy of a unit under its name, but not its bytes.
  const std::string other = make_work_dir();
  spit(other + "/" + n1, slurp(unit_of(n2)));
  spit(other + "/elsewhere_000001", slurp(unit_of(n2)));
  const struct {
    std::vector<std::string> add;
    int status;
    const char *message;
    int new_units;
  } cases[] = {
      {{"nosuch_000000"}, 1, "is not in the ledger", 0},
      {{other + "/nosuch_000000"}, 1, "is not in the ledger", 0},
      {{other + "/" + n1}, 1, "that the ledger planned (the files differ)", 0},
      {{"--planned-elsewhere", "elsewhere_000000"}, 0, "", 1},
      {{"--planned-elsewhere", other + "/elsewhere_000001"}, 0, "", 1},
  };
  for (const auto &c : cases) {
    const std::string before = slurp(db);
    std::vector<std::string> argv = {GRID, "ledger", "--db", db, "add"};
    argv.insert(argv.end(), c.add.begin(), c.add.end());
    argv.push_back(result_of(n0));
    const std::string units_before = status_of(db)["units"];
    const CommandResult r = run_command(argv);
    EXPECT_EQ(r.status, c.status) << c.add.back() << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.add.back() << ": " << r.err;
    if (c.status != 0) {
      EXPECT_EQ(slurp(db), before) << c.add.back() << ": a refused add changed the ledger";
    }
    EXPECT_EQ(std::stoi(status_of(db)["units"]), std::stoi(units_before) + c.new_units) << c.add.back();
  }
  // Planned elsewhere, a path is recorded under its file's name.
  EXPECT_EQ(run_command({GRID, "ledger", "--db", db, "add", "elsewhere_000001", result_of(n0)}).status, 0);
}

// Each result's measured CPU against its unit's estimate: the status shows
// their median and spread and the share of the forecast done, and the
// calibration is the median of the recent ratios.
TEST_F(Campaign, EstimatesAgainstMeasuredCpuAndShareDone) {
  ASSERT_GE(names_->size(), 5u);
  const std::string units = make_work_dir() + "/units";
  const std::string db = planned_ledger(units);
  EXPECT_EQ(run_command({GRID, "ledger", "--db", db, "calibration"}).out, "1.000000\n") << "no result yet";
  const CommandResult f = run_command({GRID, "forecast", "--db", db, "--chain", "c12", *dir_ + "/start"});
  ASSERT_EQ(f.status, 0) << f.err;
  const double forecast = std::stod(field(lines_of(f.out).at(1), 3));
  ASSERT_GT(forecast, 0);

  std::map<std::string, double> estimate;
  for (const std::string &l : lines_of(slurp(units + "/manifest.csv")))
    if (l.rfind("name,", 0) != 0) estimate[field(l, 0)] = std::stod(field(l, 3));
  // The first five units done, measured at these multiples of their estimates.
  const double ratios[] = {2.0, 0.5, 1.0, 4.0, 1.5};
  double done = 0;
  for (size_t k = 0; k < 5; ++k) {
    const std::string &n = (*names_)[k];
    ASSERT_GT(estimate[n], 0) << n;
    char runtime[64];
    std::snprintf(runtime, sizeof runtime, "%.9f", ratios[k] * estimate[n]);
    const CommandResult r = run_command(
        {GRID, "ledger", "--db", db, "add", "--result-id", "id-" + n, "--runtime", runtime, n, result_of(n)});
    ASSERT_EQ(r.status, 0) << r.err;
    done += estimate[n];
  }
  std::map<std::string, std::string> s = status_of(db);
  EXPECT_EQ(s["estimated_results"], "5");
  // Sorted: 0.5 1.0 1.5 2.0 4.0 (the manifest rounds the estimates to
  // microseconds, the ledger keeps them whole: within a per cent).
  EXPECT_NEAR(std::stod(s["cpu_over_estimate_median"]), 1.5, 0.015);
  EXPECT_NEAR(std::stod(s["cpu_over_estimate_p10"]), 0.7, 0.007);
  EXPECT_NEAR(std::stod(s["cpu_over_estimate_p90"]), 3.2, 0.032);
  const double forecast_total = std::stod(s["forecast_cpu_s"]);
  EXPECT_NEAR(forecast_total, forecast, 0.05 + 0.001 * forecast);
  EXPECT_NEAR(std::stod(s["share_done"]), done / forecast_total, 0.01 * done / forecast_total);
  // The two most recent: 4.0 and 1.5.
  EXPECT_NEAR(std::stod(run_command({GRID, "ledger", "--db", db, "calibration", "--recent", "2"}).out), 2.75, 0.0275);
  EXPECT_NEAR(std::stod(run_command({GRID, "ledger", "--db", db, "calibration"}).out), 1.5, 0.015);
}

// A unit that stops at a work cap leaves the rest of its range unwalked: a
// gap between its result and the next unit's start, closed by the unit that
// `gaps --write` makes.
TEST_F(Campaign, WorkCapStopIsAGapThatGapsWriteCloses) {
  const std::string capped = (*names_)[1], next = (*names_)[2];
  const std::string db = ledger_with_capped(capped);
  EXPECT_EQ(status_of(db)["gaps"], "1");
  const std::vector<std::string> gaps = lines_of(run_command({GRID, "ledger", "--db", db, "gaps"}).out);
  ASSERT_EQ(gaps.size(), 2u);
  EXPECT_EQ(field(gaps[1], 0), capped);
  EXPECT_EQ(field(gaps[1], 1), "short");

  const std::vector<std::string> got = close_the_gap(db);
  // It ends exactly where the next unit begins.
  const std::vector<std::string> next_unit = lines_of(slurp(unit_of(next)));
  ASSERT_EQ(got.size(), next_unit.size() + 1);
  EXPECT_TRUE(std::equal(next_unit.begin() + 9, next_unit.end(), got.begin() + 9));
  EXPECT_EQ(got.back(), "c");
  EXPECT_EQ(status_of(db)["gaps"], "0");
  EXPECT_EQ(run_command({GRID, "ledger", "--db", db, "gaps"}).out,
            "unit,kind,reached_path,target_path,closing_unit,candidate,est_cpu_s\n");
}

// A walk covered to its end reads as done, and one with a gap open does
// not: the share counts a unit's estimate once its range is walked, over
// the plan's units once the walk has ended. The unit that closes the gap
// carries its own estimate (the grid's rsc_fpops_est, bound and credit).
TEST_F(Campaign, ACoveredWalkReadsAsDoneAndAnOpenGapDoesNot) {
  const std::string capped = (*names_)[1];
  const std::string db = ledger_with_capped(capped);
  ASSERT_EQ(run_command({GRID, "forecast", "--db", db, "--chain", "c12", *dir_ + "/start"}).status, 0);
  double planned = 0, capped_estimate = 0;
  for (const std::string &l : lines_of(slurp(*dir_ + "/units/manifest.csv"))) {
    if (l.rfind("name,", 0) == 0) continue;
    planned += std::stod(field(l, 3));
    if (field(l, 0) == capped) capped_estimate = std::stod(field(l, 3));
  }
  ASSERT_GT(capped_estimate, 0);
  // Every unit done, the walk at its end, but the capped unit's range not
  // walked: short of the whole by that unit's estimate.
  EXPECT_NEAR(std::stod(status_of(db)["share_done"]), 1 - capped_estimate / planned, 1e-5);

  const std::string closing_dir = make_work_dir();
  const CommandResult w = run_command({GRID, "ledger", "--db", db, "gaps", "--write", closing_dir});
  ASSERT_EQ(w.status, 0) << w.err;
  const std::vector<std::string> gaps = lines_of(w.out);
  ASSERT_EQ(gaps.size(), 2u) << w.out;
  // The capped run stopped near its start: the gap is about the whole unit.
  const double gap_estimate = std::stod(field(gaps[1], 6));
  EXPECT_GT(gap_estimate, capped_estimate / 2) << w.out;
  EXPECT_LT(gap_estimate, capped_estimate * 2) << w.out;
  const std::string closer = field(gaps[1], 4);
  spit(closing_dir + "/closer.result", run_units(ABUNDIA_BIN, {closing_dir + "/" + closer})[0]);
  ASSERT_EQ(add(db, closer, closing_dir + "/closer.result").status, 0);
  const std::map<std::string, std::string> covered = status_of(db);
  EXPECT_EQ(covered.at("gaps"), "0");
  EXPECT_EQ(covered.at("share_done"), "1.000000");
  EXPECT_EQ(covered.at("estimated_results"), std::to_string(names_->size() + 1))
      << "the gap unit's run is measured too";
}

// The last unit of a plan has no next unit to reach, but a work-cap stop
// still leaves the rest of its own range unwalked: a gap, closed by a unit
// that walks from where it stopped to where its own sectors would have
// ended, here the end of the walk, where its own result ends: no path left,
// the mark of a walk that ran out.
TEST_F(Campaign, WorkCapStopOfThePlansLastUnitIsAGap) {
  const std::string last = names_->back();
  const std::vector<std::string> own = lines_of(slurp(result_of(last)));
  ASSERT_GE(own.size(), 10u);
  ASSERT_EQ(own[3], "1") << "the plan's last unit must end with the walk";
  const std::string db = ledger_with_capped(last);
  EXPECT_EQ(status_of(db)["gaps"], "1");
  const std::vector<std::string> gaps = lines_of(run_command({GRID, "ledger", "--db", db, "gaps"}).out);
  ASSERT_EQ(gaps.size(), 2u);
  EXPECT_EQ(field(gaps[1], 0), last);
  EXPECT_EQ(field(gaps[1], 1), "short");

  const std::vector<std::string> got = close_the_gap(db);
  ASSERT_GE(got.size(), 10u);
  EXPECT_EQ(got[3], "1");
  EXPECT_EQ(got.back(), "t");
  EXPECT_EQ(status_of(db)["gaps"], "0");
}

// The grid gave up on a unit: the assimilator's error call marks it failed,
// and its gap is closed by the same unit sent again.
TEST_F(Campaign, FailedUnitIsSentAgain) {
  const std::string units = make_work_dir() + "/units";
  const std::string db = planned_ledger(units);
  const std::string failed = (*names_)[2];
  for (const std::string &n : *names_)
    if (n != failed) {
      ASSERT_EQ(add(db, n, result_of(n)).status, 0);
    }
  for (int k = 0; k < 2; ++k) {  // the call may come again
    const CommandResult e = run_command({GRID, "ledger", "--db", db, "add", "--error", "3", failed, "4711", "0"});
    ASSERT_EQ(e.status, 0) << e.err;
  }
  // The grid's error report for a unit that is done already (a late copy of
  // it failed) leaves it done.
  const std::string done = (*names_)[0];
  const CommandResult late = run_command({GRID, "ledger", "--db", db, "add", "--error", "3", done, "4712", "0"});
  ASSERT_EQ(late.status, 0) << late.err;
  std::map<std::string, std::string> s = status_of(db);
  EXPECT_EQ(s["failed"], "1");
  EXPECT_EQ(s["done"], std::to_string(names_->size() - 1));
  EXPECT_EQ(s["gaps"], "1");
  const std::string closing_dir = make_work_dir();
  const CommandResult w = run_command({GRID, "ledger", "--db", db, "gaps", "--write", closing_dir});
  ASSERT_EQ(w.status, 0) << w.err;
  const std::vector<std::string> gaps = lines_of(w.out);
  ASSERT_EQ(gaps.size(), 2u);
  EXPECT_EQ(field(gaps[1], 1), "failed");
  EXPECT_EQ(slurp(closing_dir + "/" + field(gaps[1], 4)), slurp(unit_of(failed)));
  ASSERT_EQ(add(db, field(gaps[1], 4), result_of(failed)).status, 0);
  EXPECT_EQ(status_of(db)["gaps"], "0");
}

// The totals are those of each unit's first well-formed result: a unit that
// gets a second result (the assimilator called again for a resent unit, say)
// counts once, and a malformed result counts for nothing, also when it comes
// first.
TEST(LedgerStatus, TotalsTakeEachUnitsFirstWellFormedResult) {
  const std::string dir = make_work_dir();
  const std::string db = dir + "/ledger.db";
  const struct {
    const char *unit, *id, *counters, *runtime;
    bool well_formed;
  } added[] = {
      {"u1", "r1", "75\n2000\n300\n40\n", "1.5", true},
      {"u1", "r2", "76\n2001\n301\n41\n", "10", true},
      {"u2", "r3", "", "20", false},
      {"u2", "r4", "5\n6\n7\n8\n", "2.5", true},
  };
  for (const auto &a : added) {
    const std::string file = dir + "/" + a.id;
    spit(file, a.well_formed
                   ? std::string("1000000000000\n0\n100000000000000\n4\n") + a.counters + "0\n1 1 3\n2 1 5\n3 3 7\nc\n"
                   : std::string("1000000000000\n0\n"));
    const CommandResult r = run_command({GRID, "ledger", "--db", db, "add", "--result-id", a.id, "--runtime", a.runtime,
                                         "--planned-elsewhere", a.unit, file});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  std::map<std::string, std::string> s = status_of(db);
  EXPECT_EQ(s["units"], "2");
  EXPECT_EQ(s["done"], "2");
  EXPECT_EQ(s["tested"], "80");
  EXPECT_EQ(s["divisor_work"], "2006");
  EXPECT_EQ(s["prime_steps"], "307");
  EXPECT_EQ(s["checksum"], "48");
  EXPECT_EQ(s["cpu_seconds"], "4.000");
}

// A counter no honest run reaches but no check bounds (the checksum counts
// subset-search nodes): two such results would overflow a 64-bit sum. The
// status and the page still come; such a total shows 2^63 - 1.
TEST(LedgerStatus, AHugeCounterStopsNeitherStatusNorReport) {
  const std::string dir = make_work_dir();
  const std::string db = dir + "/ledger.db";
  for (const char *unit : {"u1", "u2"}) {
    const std::string file = dir + "/" + unit;
    spit(file, "1000000000000\n0\n100000000000000\n4\n75\n2000\n300\n9223372036854775000\n0\n1 1 3\n2 1 5\n3 3 7\nc\n");
    const CommandResult r = run_command({GRID, "ledger", "--db", db, "add", "--result-id", std::string("id-") + unit,
                                         "--planned-elsewhere", unit, file});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  const CommandResult status = run_command({GRID, "ledger", "--db", db, "status"});
  EXPECT_EQ(status.status, 0) << status.err;
  std::map<std::string, std::string> s = status_of(db);
  EXPECT_EQ(s["done"], "2");
  EXPECT_EQ(s["tested"], "150");
  EXPECT_EQ(s["checksum"], "9223372036854775807");
  EXPECT_EQ(run_command({GRID, "ledger", "--db", db, "status", "--json"}).status, 0);
  const CommandResult page = run_command({GRID, "report", "--out", dir + "/page", "--db", db});
  EXPECT_EQ(page.status, 0) << page.err;
}

// The assimilator hands over the findings file uploaded beside the result:
// a unit with 22 candidates it could not test gets all 22 into the ledger,
// though the result carries only the first 20. One that is not the
// result's (a line outside its range, or a tail that is not its first
// lines) adds nothing but the result's own.
TEST(LedgerAdd, TheFindingsFileBesideTheResultAddsWhatTheTailCannotHold) {
  const std::string dir = make_work_dir();
  std::string lines, tail;
  for (int k = 0; k < 22; ++k) {
    const std::string line = std::to_string(1001 + 2 * k) + ": too many divisors\n";
    lines += line;
    if (k < 20) tail += line + "\n";
  }
  spit(dir + "/result", "1000000000000\n0\n100000000000000\n4\n75\n2000\n300\n40\n0\n1 1 3\n2 1 5\n3 3 7\n" + tail);
  const struct {
    const char *name;
    std::string findings;
    size_t candidates;
  } cases[] = {{"its own", lines, 22},
               {"a line beyond the range", lines + "1000000000001: too many divisors\n", 20},
               {"not beginning with the tail", "999: too many divisors\n" + lines, 20},
               {"none uploaded", "", 20}};
  for (const auto &c : cases) {
    const std::string db = make_work_dir() + "/ledger.db";
    std::vector<std::string> argv{GRID, "ledger", "--db", db, "add", "--result-id", "7", "--planned-elsewhere"};
    if (!c.findings.empty()) {
      spit(dir + "/err", c.findings);
      argv.insert(argv.end(), {"--findings", dir + "/err"});
    } else {
      argv.insert(argv.end(), {"--findings", dir + "/not-uploaded"});
    }
    argv.insert(argv.end(), {"u1", dir + "/result"});
    const CommandResult r = run_command(argv);
    ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
    const std::vector<std::string> gaps = lines_of(run_command({GRID, "ledger", "--db", db, "gaps"}).out);
    EXPECT_EQ(std::count_if(gaps.begin(), gaps.end(),
                            [](const std::string &g) { return g.find(",untested,") != std::string::npos; }),
              static_cast<long>(c.candidates))
        << c.name;
  }
}

// A malformed result is kept, but none of its lines counts as a finding:
// not even those that read as findings before the reader met the fault (a
// host cannot have a candidate recorded by a result that is no result).
TEST(LedgerAdd, AMalformedResultRecordsNoFinding) {
  const std::string dir = make_work_dir();
  const std::string state = "1000000000000\n0\n100000000000000\n4\n75\n2000\n300\n40\n0\n1 1 3\n2 1 5\n3 3 7\n";
  const struct {
    const char *name, *tail;
    long candidates;
  } cases[] = {{"a finding alone (well formed)", "1001: too many divisors\n", 1},
               {"a finding, then a line that is none", "1001: too many divisors\nrubbish\n", 0},
               {"a finding, then a completion mark", "1001: too many divisors\nc\n", 0}};
  for (const auto &c : cases) {
    const std::string db = make_work_dir() + "/ledger.db";
    spit(dir + "/result", state + c.tail);
    const CommandResult r = run_command(
        {GRID, "ledger", "--db", db, "add", "--result-id", "7", "--planned-elsewhere", "u1", dir + "/result"});
    ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
    const std::vector<std::string> gaps = lines_of(run_command({GRID, "ledger", "--db", db, "gaps"}).out);
    EXPECT_EQ(std::count_if(gaps.begin(), gaps.end(),
                            [](const std::string &g) { return g.find(",untested,") != std::string::npos; }),
              c.candidates)
        << c.name;
  }
}

// Results written by hand: a finding each, so that every one of them shows.
TEST(LedgerConcurrency, TwoWritersLoseNothing) {
  const std::string dir = make_work_dir();
  const std::string db = dir + "/ledger.db";
  const int count = 1000;
  std::vector<std::vector<std::string>> batches;
  for (int k = 0; k < count; ++k) {
    const std::string file = dir + "/r" + std::to_string(k);
    spit(file, "1000000000000\n0\n100000000000000\n4\n75\n2000\n300\n40\n0\n1 1 3\n2 1 5\n3 3 7\n" +
                   std::to_string(1000001 + 2 * k) + " is WEIRD ODD!!!\n\n");
    if (k % 100 == 0)
      batches.push_back({GRID, "ledger", "--db", db, "add", "--host", "h" + std::to_string(k % 2),
                         "--planned-elsewhere", "u" + std::to_string(k / 100)});
    batches.back().push_back(file);
  }
  // Ten processes, two at any time.
  std::vector<int> statuses(batches.size(), -1);
  std::thread writers[2];
  for (int w = 0; w < 2; ++w)
    writers[w] = std::thread([&, w] {
      for (size_t b = static_cast<size_t>(w); b < batches.size(); b += 2) statuses[b] = run_command(batches[b]).status;
    });
  for (std::thread &t : writers) t.join();
  for (int s : statuses) EXPECT_EQ(s, 0);
  const std::vector<std::string> findings = lines_of(run_command({GRID, "ledger", "--db", db, "findings"}).out);
  EXPECT_EQ(findings.size(), static_cast<size_t>(count + 1));
  std::map<std::string, std::string> s = status_of(db);
  EXPECT_EQ(s["units"], "10");
  EXPECT_EQ(s["done"], "10");
}

// A finding is what the campaign is for: it is listed with its unit and
// host as soon as the validator finds its result valid, before the vote.
// A rejected result earns none: what it claims is only logged.
TEST_F(Campaign, FindingsOfValidResultsAreListedThoseOfRejectedOnesLogged) {
  const std::string db = planned_ledger(make_work_dir() + "/units");
  const std::string name = (*names_)[1];
  const std::string out = run_units(ABUNDIA_KILL_POINTS_BIN, {unit_of(name)}, "export ABUNDIA_TEST_FINDING=3")[0];
  const std::vector<std::string> lines = lines_of(out);
  ASSERT_GE(lines.size(), 2u);
  const std::string finding = lines[lines.size() - 2];
  ASSERT_NE(finding.find(" is WEIRD ODD!!!"), std::string::npos) << out;

  const std::string uploads = make_work_dir();
  spit(uploads + "/" + name + "_0_r12345_0", out);
  // The same finding in a result the check rejects (a counter below the unit's
  // cannot be; here the bounds are wrong).
  std::string rejected = out;
  rejected[0] = '9';
  spit(uploads + "/" + name + "_1_r67890_0", rejected);
  const struct {
    const char *file, *host;
    int status;
  } seen[] = {{"_0_r12345_0", "host-a", 0}, {"_1_r67890_0", "host-b", 1}};
  for (const auto &v : seen) {
    const CommandResult c = run_command({GRID, "check", "--units", *dir_ + "/units", "--db", db, "--result-id",
                                         std::string("r") + v.host, "--host", v.host, uploads + "/" + name + v.file});
    EXPECT_EQ(c.status, v.status) << c.err;
    if (v.status != 0) {
      EXPECT_NE(c.err.find("it claims 1 finding line, not recorded: '" + finding + "'"), std::string::npos) << c.err;
    }
  }
  const std::vector<std::string> listed = lines_of(run_command({GRID, "ledger", "--db", db, "findings"}).out);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(field(listed[1], 0), name);
  EXPECT_EQ(field(listed[1], 2), "host-a");
  EXPECT_EQ(field(listed[1], 4), finding);
  // The assimilator's add of the canonical result lists it once more, under
  // its own result id, and not twice when replayed.
  for (int k = 0; k < 2; ++k) ASSERT_EQ(add(db, name, uploads + "/" + name + "_0_r12345_0").status, 0);
  EXPECT_EQ(lines_of(run_command({GRID, "ledger", "--db", db, "findings"}).out).size(), 3u);
}

}  // namespace
