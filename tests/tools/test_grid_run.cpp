// abundia-grid run: a campaign on this machine. Its ledger adds up to one
// uninterrupted worker run of the whole walk: run fresh, killed outright at
// random moments, stopped by signals, or carrying on from what an earlier run
// left in its directories. Bad input and a full disk get a message and
// change nothing that counts.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

#include "support/command.h"
#include "support/process.h"

namespace {

const std::string GRID = ABUNDIA_GRID_BIN;
const std::string WHOLE_13 = "10000000000000\n0\n100000000000000\n1\n0\n0\n0\n0\n1000000000\n";
const std::string WHOLE_12 = "1000000000000\n0\n100000000000000\n1\n0\n0\n0\n0\n1000000000\n";
constexpr double PATIENCE_SECONDS = 600;  // for a campaign on a machine shared with other work

// The counters that units must add up to: tested, divisor work, checksum.
struct Counters {
  long long tested = 0;
  std::string divisor_work, checksum;
};

Counters uninterrupted(const std::string &unit) {
  const std::string dir = make_work_dir();
  spit(dir + "/inp.txt", unit);
  run_in_dir(ABUNDIA_BIN, dir);
  const std::vector<std::string> r = lines_of(slurp(dir + "/result.txt"));
  EXPECT_EQ(r.size(), 10u) << "the uninterrupted run exhausts the walk";
  if (r.size() < 9) return {};
  return {std::stoll(r[4]), r[5], r[7]};
}

const Counters &whole(const std::string &unit) {
  static std::map<std::string, Counters> runs;
  if (!runs.count(unit)) runs[unit] = uninterrupted(unit);
  return runs[unit];
}

// The ledger holds every unit done, no gap, and the counters of the whole
// walk (plus `tested_extra` planted on purpose).
void expect_covered(const std::string &db, const Counters &want, long long tested_extra = 0) {
  std::map<std::string, std::string> s = ledger_status(GRID, db);
  ASSERT_FALSE(s.empty()) << "no status of " << db;
  EXPECT_EQ(s["done"], s["units"]);
  EXPECT_EQ(s["in_flight"], "0");
  EXPECT_EQ(s["failed"], "0");
  EXPECT_EQ(s["gaps"], "0");
  EXPECT_EQ(std::stoll(s["tested"]), want.tested + tested_extra);
  EXPECT_EQ(s["divisor_work"], want.divisor_work);
  EXPECT_EQ(s["checksum"], want.checksum);
}

long long done_in(const std::string &db) {
  std::map<std::string, std::string> s = ledger_status(GRID, db);
  return s.empty() ? 0 : std::stoll(s["done"]);
}

// Units that the ledger holds more than one result of.
int units_recorded_twice(const std::string &db) {
  sqlite3 *h = nullptr;
  int twice = -1;
  if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(h, "SELECT COUNT(*) FROM (SELECT unit FROM results GROUP BY unit HAVING COUNT(*) > 1)", -1,
                           &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      twice = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
  }
  sqlite3_close(h);
  return twice;
}

// Runs SQL on the ledger that returns no rows; false when it fails.
bool sql(const std::string &db, const std::string &statement) {
  sqlite3 *h = nullptr;
  const bool ok = sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                  sqlite3_exec(h, statement.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(h);
  return ok;
}

// The ledger's estimate of a unit, as the manifest writes one; "" for none.
std::string estimate_in(const std::string &db, const std::string &unit) {
  sqlite3 *h = nullptr;
  std::string estimate = "?";
  if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(h, "SELECT est_cpu_s FROM units WHERE name = ?1", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_bind_text(st, 1, unit.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
      char text[32] = "";
      if (sqlite3_column_type(st, 0) != SQLITE_NULL)
        std::snprintf(text, sizeof text, "%.6f", sqlite3_column_double(st, 0));
      estimate = text;
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(h);
  return estimate;
}

// A started command that has not ended (an ended one not yet waited for is
// a zombie: "Z").
bool still_running(pid_t pid) {
  const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

bool wait_for(const std::function<bool()> &ok, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!ok()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

std::vector<std::string> entries_of(const std::string &dir) {
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (const dirent *e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

// Processes whose working directory lies in the campaign's unit directories.
int workers_in(const std::string &campaign_dir) {
  char *real = realpath((campaign_dir + "/work").c_str(), nullptr);
  if (real == nullptr) return 0;
  const std::string work = std::string(real) + "/";
  std::free(real);
  int n = 0;
  for (const std::string &pid : entries_of("/proc")) {
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    char cwd[4096];
    const ssize_t len = readlink(("/proc/" + pid + "/cwd").c_str(), cwd, sizeof cwd - 1);
    if (len > 0 && std::string(cwd, static_cast<size_t>(len)).rfind(work, 0) == 0) ++n;
  }
  return n;
}

// A campaign: its ledger, its directory and the command that runs it.
struct Campaign {
  std::string db, dir;
  std::vector<std::string> command;
  explicit Campaign(const std::vector<std::string> &options, const std::string &ledger_dir = make_work_dir()) {
    db = ledger_dir + "/ledger.db";
    dir = db + ".run";
    command = {GRID, "run", "--db", db};
    command.insert(command.end(), options.begin(), options.end());
  }
  CommandResult run() const { return run_command(command); }

  // Started without waiting; standard output and error go to out and err.
  pid_t start() {
    const std::string scratch = make_work_dir();
    out = scratch + "/out";
    err = scratch + "/err";
    return start_command(command, out, err);
  }
  std::string out, err;

  // The units planned so far, in order, and those without a recorded result.
  std::vector<std::string> planned() const {
    std::vector<std::string> names;
    for (const std::string &l : lines_of(slurp(dir + "/units/manifest.csv")))
      if (l.rfind("name,", 0) != 0) names.push_back(l.substr(0, l.find(',')));
    return names;
  }
  // A unit's working directory as a run leaves it: its unit in place.
  std::string unit_dir(const std::string &name) const {
    const std::string d = dir + "/work/" + name;
    mkdir((dir + "/work").c_str(), 0777);
    mkdir(d.c_str(), 0777);
    for (const char *f : {"result.txt", "ckpt.txt", "err.txt"}) std::remove((d + "/" + f).c_str());
    spit(d + "/inp.txt", slurp(dir + "/units/" + name));
    return d;
  }
  // The plan made beforehand by plan itself, which run carries on.
  void plan_with_plan(const std::string &start_text, const std::string &sectors) const {
    ASSERT_EQ(mkdir(dir.c_str(), 0777), 0);
    const std::string start = make_work_dir() + "/start";
    spit(start, start_text);
    const CommandResult p = run_command(
        {GRID, "plan", "--out", dir + "/units", "--sectors", sectors, "--units", "1000", "--db", db, start});
    ASSERT_EQ(p.status, 0) << p.err;
  }
  std::vector<std::string> open_units() const {
    std::vector<std::string> open;
    for (const std::string &n : planned())
      if (!exists(dir + "/results/" + n)) open.push_back(n);
    return open;
  }
};

// The result file of a worker run of `unit_text`, as lines.
std::vector<std::string> result_of(const std::string &unit_text) {
  const std::string d = make_work_dir();
  spit(d + "/inp.txt", unit_text);
  run_in_dir(ABUNDIA_BIN, d);
  return lines_of(slurp(d + "/result.txt"));
}

std::string text_of(const std::vector<std::string> &lines) {
  std::string t;
  for (const std::string &l : lines) t += l + "\n";
  return t;
}

TEST(RunCampaign, FreshWalkAddsUpToOneUninterruptedRun) {
  Campaign c({"--jobs", "2", "--to", "1e13"});
  const CommandResult r = c.run();
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  expect_covered(c.db, whole(WHOLE_13));
  EXPECT_EQ(units_recorded_twice(c.db), 0);
  EXPECT_NE(r.out.find("covered:         the whole range, no gap"), std::string::npos) << r.out;
  // Off a terminal: a line for every unit. The share of the walk grows
  // with them from the forecast: the first of 4 or so units is a small
  // part of it, not all of it. A walk this short is cut into units of less
  // than the default 2 s so that each worker gets two.
  size_t unit_lines = 0;
  double first_share = -1;
  for (const std::string &l : lines_of(r.err)) {
    if (l.find(" done: ") == std::string::npos) continue;
    ++unit_lines;
    const size_t share = l.find("% of the walk");
    if (first_share < 0 && share != std::string::npos)
      first_share = std::stod(l.substr(l.rfind(' ', share) + 1, share - l.rfind(' ', share) - 1));
  }
  EXPECT_EQ(std::to_string(unit_lines), ledger_status(GRID, c.db)["units"]) << r.err;
  EXPECT_GE(unit_lines, 4u) << r.err;
  EXPECT_GT(first_share, 0) << r.err;
  EXPECT_LT(first_share, 50) << r.err;
  EXPECT_TRUE(entries_of(c.dir + "/work").empty()) << "unit directories left behind";
  // Before its first line of figures it says what takes the time: the
  // forecast, then the first plan. Run again, the ledger has the forecast
  // and the units: neither is made again.
  const std::vector<std::string> said = lines_of(r.err);
  ASSERT_GE(said.size(), 3u) << r.err;
  EXPECT_EQ(said[0].rfind("abundia-grid run: forecasting the walk of odd numbers up to ", 0), 0u) << r.err;
  EXPECT_EQ(said[1], "abundia-grid run: planning the first units") << r.err;
  const CommandResult again = c.run();
  ASSERT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_EQ(again.err.find("forecasting"), std::string::npos) << again.err;
  EXPECT_EQ(again.err.find("planning the first units"), std::string::npos) << again.err;
}

// The runner plans as `plan` does alone: the same manifest, the same unit
// files, the same estimates, whether it cuts by CPU (its plan taking the
// estimates its forecast made) or by sectors.
TEST(RunCampaign, PlansTheUnitsThatPlanWritesAlone) {
  for (const std::vector<std::string> &cut :
       std::vector<std::vector<std::string>>{{"--cpu", "0.2"}, {"--sectors", "40"}}) {
    SCOPED_TRACE(cut[0]);
    std::vector<std::string> options = cut;
    options.insert(options.end(), {"--jobs", "2", "--to", "1e12"});
    Campaign c(options);
    const CommandResult r = c.run();
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    const std::string alone = make_work_dir();
    spit(alone + "/start", WHOLE_12);
    const CommandResult p =
        run_command({GRID, "plan", "--out", alone + "/units", cut[0], cut[1], "--units", "100000", alone + "/start"});
    ASSERT_EQ(p.status, 0) << p.err;
    const std::string manifest = slurp(alone + "/units/manifest.csv");
    EXPECT_EQ(slurp(c.dir + "/units/manifest.csv"), manifest);
    const std::vector<std::string> planned = c.planned();
    EXPECT_GE(planned.size(), 3u);
    for (const std::string &name : planned)
      EXPECT_EQ(slurp(c.dir + "/units/" + name), slurp(alone + "/units/" + name)) << name;
  }
}

// A runner killed after its plan wrote units but before the ledger took
// them: the next run takes them from the manifest, with their estimates,
// runs them, and the walk is covered as if nothing had happened.
TEST(RunCampaign, UnitsThePlanWroteButTheLedgerMissedAreRecordedAndRun) {
  Campaign c({"--jobs", "2", "--cpu", "0.2", "--to", "1e12"});
  ASSERT_EQ(c.run().status, 0);
  const std::vector<std::string> rows = lines_of(slurp(c.dir + "/units/manifest.csv"));
  ASSERT_GE(rows.size(), 4u);
  const std::vector<std::string> missed = {rows[rows.size() - 2], rows.back()};
  for (const std::string &row : missed) {
    const std::string name = row.substr(0, row.find(','));
    ASSERT_TRUE(sql(c.db, "DELETE FROM results WHERE unit = '" + name + "'; DELETE FROM findings WHERE unit = '" +
                              name + "'; DELETE FROM units WHERE name = '" + name + "'"));
    ASSERT_EQ(estimate_in(c.db, name), "?") << name << " is still in the ledger";
  }
  const CommandResult r = c.run();
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  expect_covered(c.db, whole(WHOLE_12));
  EXPECT_EQ(ledger_status(GRID, c.db)["units"], std::to_string(rows.size() - 1));
  for (const std::string &row : missed)
    EXPECT_EQ(estimate_in(c.db, row.substr(0, row.find(','))), row.substr(row.rfind(',') + 1)) << row;
}

// A worker killed while it wrote its result can leave the state lines
// without the completion mark after them: the runner must not take that
// for the unit's result, but run the unit again and record the whole one.
TEST(RunCampaign, AResultWithoutItsCompletionMarkIsRunAgain) {
  Campaign c({"--jobs", "2", "--to", "1e12"});
  c.plan_with_plan(WHOLE_12, "20");
  const std::vector<std::string> planned = c.planned();
  ASSERT_GE(planned.size(), 3u);
  const std::vector<std::string> whole_result = result_of(slurp(c.dir + "/units/" + planned[1]));
  ASSERT_GE(whole_result.size(), 11u);
  std::vector<std::string> unmarked = whole_result;
  while (!unmarked.empty() && unmarked.back().size() != 1) unmarked.pop_back();  // past any findings
  ASSERT_FALSE(unmarked.empty()) << "no completion mark in " << text_of(whole_result);
  unmarked.pop_back();
  spit(c.unit_dir(planned[1]) + "/result.txt", text_of(unmarked));

  const CommandResult r = c.run();
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("cut short: no completion mark"), std::string::npos) << r.err;
  expect_covered(c.db, whole(WHOLE_12));
  EXPECT_EQ(slurp(c.dir + "/results/" + planned[1]), text_of(whole_result));
}

// Starts the runner three times and kills each with SIGKILL once the ledger
// holds `results_before_kill()` results (asked after each start) and a
// random pause of up to `max_pause_ms` has passed; no worker may outlive it.
template <class ResultsBeforeKill>
void kill_runner_three_times(Campaign &c, std::mt19937 &random, int max_pause_ms,
                             ResultsBeforeKill results_before_kill) {
  for (int kill_no = 0; kill_no < 3; ++kill_no) {
    const pid_t runner = c.start();
    const long long results = results_before_kill();
    ASSERT_TRUE(wait_for([&] { return done_in(c.db) >= results || !still_running(runner); }, PATIENCE_SECONDS));
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, max_pause_ms)(random)));
    kill(runner, SIGKILL);
    int signal = 0;
    wait_command(runner, signal);
    EXPECT_TRUE(wait_for([&] { return workers_in(c.dir) == 0; }, 10)) << "workers outlived the killed runner";
  }
}

// SIGKILL leaves no time for anything: the workers must die with the runner,
// and the next run must find the ledger and the directories in order. The
// moments are drawn after the k-th recorded result, k random, plus a random
// delay; only the end is asserted.
TEST(RunCampaign, KilledOutrightAtThreeRandomMomentsCarriesOn) {
  Campaign c({"--jobs", "2", "--to", "1e13"});
  const unsigned seed = static_cast<unsigned>(std::random_device()());
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  long long after = 0;
  ASSERT_NO_FATAL_FAILURE(kill_runner_three_times(
      c, random, 1500, [&] { return after += std::uniform_int_distribution<long long>(0, 3)(random); }));
  const CommandResult r = c.run();
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  expect_covered(c.db, whole(WHOLE_13));
  EXPECT_EQ(units_recorded_twice(c.db), 0);
}

// The same around a gap: killed while the unit closing a gap is planned,
// queued or running, the next run closes the gap once, with one unit, and
// the totals are the whole walk's.
TEST(RunCampaign, KilledAroundAGapClosesItOnce) {
  Campaign c({"--jobs", "2", "--to", "1e12"});
  c.plan_with_plan(WHOLE_12, "20");
  const std::vector<std::string> planned = c.planned();
  ASSERT_GE(planned.size(), 3u);
  std::vector<std::string> capped_unit = lines_of(slurp(c.dir + "/units/" + planned[1]));
  capped_unit[6] = "40399999999";
  spit(c.unit_dir(planned[1]) + "/result.txt", text_of(result_of(text_of(capped_unit))));
  const unsigned seed = static_cast<unsigned>(std::random_device()());
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  ASSERT_NO_FATAL_FAILURE(kill_runner_three_times(c, random, 400, [] { return 1LL; }));
  const CommandResult r = c.run();
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  expect_covered(c.db, whole(WHOLE_12));
  EXPECT_EQ(ledger_status(GRID, c.db)["units"], std::to_string(planned.size() + 1)) << r.err;
  EXPECT_EQ(units_recorded_twice(c.db), 0);
}

// Stopped by SIGINT and by SIGTERM, the runner ends with their status and
// leaves its units open. Then the next run meets, in the open units'
// directories, what earlier runs can leave: a checkpoint (resumed: its
// planted count shows in the totals), a whole result (recorded as it is:
// its planted count shows too), results cut short, of another unit or
// claiming more than a run of the unit can count (run again), and a
// directory locked by another process (waited for).
TEST(RunCampaign, StopsOnSignalsAndCarriesOnFromWhatIsLeft) {
  Campaign c({"--jobs", "2", "--sectors", "20", "--to", "1e13"});
  c.plan_with_plan(WHOLE_13, "20");

  for (int signo : {SIGINT, SIGTERM}) {
    const long long before = done_in(c.db);
    const pid_t runner = c.start();
    ASSERT_TRUE(wait_for([&] { return done_in(c.db) > before || !still_running(runner); }, PATIENCE_SECONDS));
    kill(runner, signo);
    int signal = 0;
    EXPECT_EQ(wait_command(runner, signal), 128 + signo) << slurp(c.err);
    EXPECT_NE(slurp(c.out).find("not covered:     stopped by"), std::string::npos) << slurp(c.out);
    EXPECT_EQ(workers_in(c.dir), 0);
  }

  std::vector<std::string> open_now = c.open_units();
  open_now.pop_back();  // the last unit ends with the walk, not at a sector stop
  ASSERT_GE(open_now.size(), 8u);
  const std::vector<std::string> &open = open_now;
  const std::string units = c.dir + "/units/";
  auto unit_dir = [&](const std::string &name) { return c.unit_dir(name); };

  // A checkpoint half way through: the state at the start of its 11th
  // sector (a run of 10 sectors stops there), countdown 10 of 20, with
  // `planted` more tested than there were.
  auto checkpoint_of = [&](const std::string &name, long long planted) {
    std::vector<std::string> ckpt_unit = lines_of(slurp(units + name));
    ckpt_unit[8] = "10";
    std::vector<std::string> ckpt = result_of(text_of(ckpt_unit));
    EXPECT_EQ(ckpt.back(), "c") << "a sector stop";
    ckpt.pop_back();
    ckpt[8] = "10";
    ckpt[4] = std::to_string(std::stoll(ckpt[4]) + planted);
    return text_of(ckpt);
  };
  spit(unit_dir(open[0]) + "/ckpt.txt", checkpoint_of(open[0], 1000));

  // The unit file emptied, as a crash can leave it (it is written without a
  // sync), beside a checkpoint that the next run must not trust: the unit
  // starts again, and the 5000 planted in the checkpoint stay out of the
  // totals.
  const std::string emptied = unit_dir(open[6]);
  spit(emptied + "/ckpt.txt", checkpoint_of(open[6], 5000));
  spit(emptied + "/inp.txt", "");

  // A whole result, written before its worker was stopped, with 50000 more
  // tested than the unit has. Which units are still open depends on when
  // the signals landed, and many of the walk's units add no divisor work at
  // all: the runner takes no tested count above the divisor work a run added
  // plus the room for candidates with too many divisors (65536), so the
  // planted count stays within that room whatever unit this is.
  std::vector<std::string> whole_result = result_of(slurp(units + open[1]));
  whole_result[4] = std::to_string(std::stoll(whole_result[4]) + 50000);
  spit(unit_dir(open[1]) + "/result.txt", text_of(whole_result));

  // Results that are not whole, or not the unit's: the unit runs again.
  const std::vector<std::string> real = result_of(slurp(units + open[2]));
  const std::vector<std::string> state_only(real.begin(), real.end() - 1);
  spit(unit_dir(open[2]) + "/result.txt", text_of(state_only));
  spit(unit_dir(open[3]) + "/result.txt", text_of(real).substr(0, 40));
  const std::vector<std::string> earlier = result_of(slurp(units + c.planned()[0]));
  spit(unit_dir(open[4]) + "/result.txt", text_of(earlier));
  // Whole in form, but with 10^12 more tested than the divisor work of any
  // unit of this walk allows.
  std::vector<std::string> overcounted = result_of(slurp(units + open[7]));
  overcounted[4] = std::to_string(std::stoll(overcounted[4]) + 1000000000000LL);
  spit(unit_dir(open[7]) + "/result.txt", text_of(overcounted));

  // A unit directory that another process holds.
  const std::string held = unit_dir(open[5]);
  const int lock = ::open((held + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);

  const pid_t runner = c.start();
  const bool waited =
      wait_for([&] { return slurp(c.err).find("waiting for " + open[5]) != std::string::npos; }, PATIENCE_SECONDS);
  EXPECT_TRUE(waited) << slurp(c.err);
  EXPECT_FALSE(exists(held + "/stderr.txt")) << "a worker ran in a locked directory";
  close(lock);
  int signal = 0;
  EXPECT_EQ(wait_command(runner, signal), 0) << slurp(c.out) << slurp(c.err);
  expect_covered(c.db, whole(WHOLE_13), 1000 + 50000);
  EXPECT_NE(slurp(c.err).find(open[7] + ": the result an earlier run left is not whole"), std::string::npos)
      << slurp(c.err);
  EXPECT_EQ(units_recorded_twice(c.db), 0);
}

// A unit that stopped at a work counter's cap walked only part of its range:
// the ledger's gap check finds the rest, and the run closes it with a unit
// from where the first one got to, as soon as the gap is known: with one
// worker, the units run in the order they start, and the closer comes
// before the units planned after the one it closes.
TEST(RunCampaign, AUnitStoppedAtTheWorkCapLeavesAGapThatTheRunCloses) {
  for (const std::string jobs : {"1", "2"}) {
    SCOPED_TRACE("--jobs " + jobs);
    Campaign c({"--jobs", jobs, "--to", "1e12"});
    c.plan_with_plan(WHOLE_12, "20");
    const std::vector<std::string> planned = c.planned();
    ASSERT_GE(planned.size(), 3u);
    // The prime-step count one below a multiple of 400,000,000 and above the
    // cap: the run stops at the first entry after its next prime step.
    std::vector<std::string> capped_unit = lines_of(slurp(c.dir + "/units/" + planned[1]));
    capped_unit[6] = "40399999999";
    const std::vector<std::string> capped = result_of(text_of(capped_unit));
    ASSERT_EQ(capped.back(), "t");
    spit(c.unit_dir(planned[1]) + "/result.txt", text_of(capped));

    const CommandResult r = c.run();
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    expect_covered(c.db, whole(WHOLE_12));
    EXPECT_EQ(ledger_status(GRID, c.db)["units"], std::to_string(planned.size() + 1)) << "one unit closes the gap\n"
                                                                                      << r.err;
    // The progress counts the work left in the gap: below the whole walk
    // until the unit that closes it is done.
    const std::string closer = planned[1] + "-gap1 done: ";
    const size_t closed = r.err.find(closer);
    ASSERT_NE(closed, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("100.0% of the walk"), r.err.find("100.0% of the walk", closed)) << r.err;
    EXPECT_NE(r.err.find("100.0% of the walk", closed), std::string::npos) << r.err;
    if (jobs == "1") {
      EXPECT_LT(closed, r.err.find(planned[2] + " done: ")) << "the gap waited for new units\n" << r.err;
    }
    // The summary: the chain of two runs, and no chain left open.
    EXPECT_NE(r.out.find("; the longest chain 2 runs (" + planned[1] + ")\n"), std::string::npos) << r.out;
  }
}

// A finding (forced by a test build of the worker: no real unit small
// enough has one) is recorded, shown when its unit is, verified with its
// verdict kept in the ledger, and listed in the summary with that verdict.
TEST(RunCampaign, FindingsAreListedWithTheirVerdicts) {
  Campaign c({"--worker", ABUNDIA_KILL_POINTS_BIN, "--to", "1e11"});
  c.command.insert(c.command.begin(), {"/usr/bin/env", "ABUNDIA_TEST_FINDING=3"});
  const CommandResult r = c.run();
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::vector<std::string> listed = lines_of(run_command({GRID, "ledger", "--db", c.db, "findings"}).out);
  ASSERT_EQ(listed.size(), 2u);
  std::vector<std::string> fields;
  std::istringstream row(listed[1]);
  for (std::string field; std::getline(row, field, ',');) fields.push_back(field);
  ASSERT_GE(fields.size(), 6u) << listed[1];
  const std::string line = fields[4];
  ASSERT_NE(line.find(" is WEIRD ODD!!!"), std::string::npos) << listed[1];
  EXPECT_EQ(fields[5], "semiperfect") << listed[1];
  EXPECT_NE(r.err.find("abundia_000000 reports: " + line), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("findings:        1\n  " + line + "  [semiperfect]\n"), std::string::npos) << r.out;
}

// A candidate the worker could not test ("too many divisors") is a hole in
// the range until the verifier decides it: the run that leaves it undecided
// ends uncovered and names it; once `ledger verify` decides it, the same
// command ends covered. The number is 3*5*7*13*83*283 (sigma/N just below
// 2) times primes near 2^44 and 2^59: showing it is not abundant takes
// splitting their product, about a second of rho, far beyond 0.2 s.
TEST(RunCampaign, AnUntestedCandidateLeavesTheRangeUncoveredUntilItIsVerified) {
  const std::string candidate = "340282366920938455671625959321330001365";
  const std::string untested = candidate + ": too many divisors";
  Campaign c({"--jobs", "2", "--verify-limit", "0.2", "--to", "1e12"});
  c.plan_with_plan(WHOLE_12, "40");
  const std::vector<std::string> planned = c.planned();
  ASSERT_GE(planned.size(), 2u);
  // The first unit's result as its worker leaves it with that line in its
  // findings file: the findings in place of the completion mark.
  std::vector<std::string> result = result_of(slurp(c.dir + "/units/" + planned[0]));
  ASSERT_GE(result.size(), 10u);
  result.pop_back();
  const std::string d = c.unit_dir(planned[0]);
  spit(d + "/err.txt", untested + "\n");
  spit(d + "/result.txt", text_of(result) + untested + "\n\n");

  const CommandResult first = c.run();
  EXPECT_EQ(first.status, 1) << first.out << first.err;
  EXPECT_NE(first.out.find(", no gaps, 1 untested candidate\n"), std::string::npos) << first.out;
  EXPECT_NE(first.out.find("  " + untested + "  [undecided]\n"), std::string::npos) << first.out;
  EXPECT_NE(first.out.find("not covered:     1 candidates the worker could not test are undecided"), std::string::npos)
      << first.out;
  const std::vector<std::string> gaps = lines_of(run_command({GRID, "ledger", "--db", c.db, "gaps"}).out);
  ASSERT_EQ(gaps.size(), 2u);
  EXPECT_EQ(gaps[1], planned[0] + ",untested,,,," + candidate + ",");

  const CommandResult verified = run_command({GRID, "ledger", "--db", c.db, "verify", "--limit", "20"});
  ASSERT_EQ(verified.status, 0) << verified.err;
  const CommandResult again = c.run();
  EXPECT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_NE(again.out.find("  " + untested + "  [not-abundant]\n"), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("covered:         the whole range, no gap"), std::string::npos) << again.out;
  expect_covered(c.db, whole(WHOLE_12));
}

// Each bad input gets its message and leaves no ledger and no directory
// behind, or leaves the ledger of another campaign as it was.
TEST(RunRefuses, BadInputAndChangesNothing) {
  const std::string work = make_work_dir();
  spit(work + "/not-a-state", "hello\n");
  const std::string other = make_work_dir();
  Campaign earlier({"--to", "1e9"}, other);
  ASSERT_EQ(earlier.run().status, 0);
  const std::string other_bytes = slurp(earlier.db);
  const struct {
    const char *name;
    std::vector<std::string> options;
    int status;
    const char *message;
  } cases[] = {
      {"start not a state", {work + "/not-a-state"}, 1, "not a work unit: line 1"},
      {"start missing", {work + "/missing"}, 1, "can't read"},
      {"to not a number", {"--to", "1e1x"}, 2, "give a positive whole number"},
      {"to zero", {"--to", "0"}, 2, "give a positive whole number"},
      {"to negative", {"--to", "-5"}, 2, "give a positive whole number"},
      {"start and to", {"--to", "1e9", work + "/not-a-state"}, 2, "one start file, or --to"},
      {"no jobs", {"--jobs", "0", "--to", "1e9"}, 2, "at least 1"},
      {"no sectors", {"--sectors", "0", "--to", "1e9"}, 2, "at least 1"},
      {"no cpu", {"--cpu", "0", "--to", "1e9"}, 2, "a number above 0"},
      {"cpu not a number", {"--cpu", "ten", "--to", "1e9"}, 2, "a number above 0"},
      {"cpu and sectors", {"--cpu", "10", "--sectors", "5", "--to", "1e9"}, 2, "not both"},
      {"worker missing", {"--worker", work + "/missing", "--to", "1e9"}, 1, "the worker"},
  };
  for (const auto &k : cases) {
    Campaign c(k.options);
    const CommandResult r = c.run();
    EXPECT_EQ(r.status, k.status) << k.name << ": " << r.err;
    EXPECT_NE(r.err.find(k.message), std::string::npos) << k.name << ": " << r.err;
    EXPECT_FALSE(exists(c.db)) << k.name;
    EXPECT_FALSE(exists(c.dir)) << k.name;
  }
  // Another campaign's ledger: another bound, or the same bound from a path.
  spit(work + "/from-a-path", "1000000000\n0\n100000000000000\n3\n0\n0\n0\n0\n1\n1 1 3\n2 1 5\n");
  for (const std::vector<std::string> &options :
       {std::vector<std::string>{"--to", "1e10"}, std::vector<std::string>{work + "/from-a-path"}}) {
    Campaign c(options, other);
    const CommandResult r = c.run();
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("holds another campaign"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(earlier.db), other_bytes);
  }
  // A campaign that another runner holds (its lock taken here) is left to it.
  const int lock = ::open((earlier.dir + "/lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
  const CommandResult held = earlier.run();
  close(lock);
  EXPECT_EQ(held.status, 1) << held.err;
  EXPECT_NE(held.err.find("another runner is at work on " + earlier.dir), std::string::npos) << held.err;
  EXPECT_EQ(slurp(earlier.db), other_bytes);
  EXPECT_EQ(earlier.run().status, 0) << "the other campaign is intact";
}

// On a terminal the progress is one live line; the summary follows it.
TEST(RunCampaign, LiveLineOnATerminal) {
  Campaign c({"--jobs", "2", "--to", "1e11"});
  std::string command;
  for (const std::string &a : c.command) command += "'" + a + "' ";
  const CommandResult r = run_command({"/usr/bin/script", "-qec", command, "/dev/null"});
  EXPECT_EQ(r.status, 0) << r.out;
  for (const char *part : {"\rrun: ", " units", "% of the walk", " tested, ", " CPU s/s", "covered:"})
    EXPECT_NE(r.out.find(part), std::string::npos) << part << " in:\n" << r.out;
  EXPECT_EQ(r.out.find(" done: "), std::string::npos) << "a line per unit on a terminal:\n" << r.out;
}

// A small file system of its own for the campaign's directory, filled up on
// purpose.
class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    disk_ = make_work_dir() + "/disk";
    mkdir(disk_.c_str(), 0777);
    if (mount("tmpfs", disk_.c_str(), "tmpfs", 0, "size=4m") != 0)
      GTEST_SKIP() << "can't mount a small file system at " << disk_ << " (" << std::strerror(errno)
                   << "): the full-disk tests need root";
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) umount2(disk_.c_str(), MNT_DETACH);
  }
  void fill() {
    const int fd = open((disk_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ASSERT_GE(fd, 0);
    const std::string block(65536, 'x');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    for (char byte = 'x'; write(fd, &byte, 1) > 0;) {
    }
    close(fd);
  }
  void make_room() { std::remove((disk_ + "/filler").c_str()); }
  std::string disk_;
  bool mounted_ = false;
};

TEST_F(FullDisk, AFreshCampaignLeavesNothingBehind) {
  fill();
  const std::string elsewhere = make_work_dir();
  const struct {
    const char *name;
    std::string ledger_dir, dir;
  } cases[] = {{"directory on the full disk", elsewhere, disk_ + "/run"}, {"ledger on the full disk", disk_, ""}};
  for (const auto &k : cases) {
    Campaign c({"--to", "1e12"}, k.ledger_dir);
    if (!k.dir.empty()) {
      c.dir = k.dir;
      c.command.insert(c.command.begin() + 2, {"--dir", k.dir});
    }
    const CommandResult r = c.run();
    EXPECT_EQ(r.status, 1) << k.name << ": " << r.err;
    EXPECT_TRUE(r.err.find("No space left on device") != std::string::npos ||
                r.err.find("disk is full") != std::string::npos)
        << k.name << ": " << r.err;
    EXPECT_FALSE(exists(c.db)) << k.name;
    EXPECT_FALSE(exists(c.dir)) << k.name;
  }
}

TEST_F(FullDisk, ACampaignStopsWhenTheDiskFillsAndCarriesOnWhenThereIsRoom) {
  Campaign c({"--jobs", "2", "--sectors", "2", "--dir", disk_ + "/run", "--to", "1e12"});
  c.dir = disk_ + "/run";
  const pid_t runner = c.start();
  ASSERT_TRUE(wait_for([&] { return done_in(c.db) >= 2 || !still_running(runner); }, PATIENCE_SECONDS));
  fill();
  int signal = 0;
  const int status = wait_command(runner, signal);
  const std::string err = slurp(c.err);
  if (status == 0) GTEST_SKIP() << "the campaign ended before the disk was full";
  EXPECT_EQ(status, 1) << err;
  EXPECT_TRUE(err.find("No space left on device") != std::string::npos || err.find("disk full") != std::string::npos)
      << err;
  EXPECT_EQ(workers_in(c.dir), 0);
  make_room();
  const CommandResult r = c.run();
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  expect_covered(c.db, whole(WHOLE_12));
  EXPECT_EQ(units_recorded_twice(c.db), 0);
}

}  // namespace
