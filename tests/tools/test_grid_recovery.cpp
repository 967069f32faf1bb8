// abundia-grid when its ledger fails or is lost, or a host's accepted results
// turn out untrustworthy: a plan is put back when the ledger can't record
// it; the online backup is one consistent snapshot while writers go on, and
// restored and replayed it gives the ledger back whole; a result taken out
// of the count by a re-check is replaced by the re-check's result.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <sstream>
#include <thread>

#include "support/command.h"
#include "support/process.h"

namespace {

const std::string GRID = ABUNDIA_GRID_BIN;

// The ledger's status report, "name -> value".
std::map<std::string, std::string> status_of(const std::string &db) {
  std::map<std::string, std::string> m = ledger_status(GRID, db);
  EXPECT_FALSE(m.empty()) << "no status report of " << db;
  return m;
}

// Runs SQL on a ledger directly, as a fault or an inspection would; the
// first column of the last row, if any.
long long sql(const std::string &db, const std::string &statement) {
  sqlite3 *h = nullptr;
  long long value = -1;
  EXPECT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
  char *msg = nullptr;
  EXPECT_EQ(sqlite3_exec(
                h, statement.c_str(),
                [](void *v, int n, char **row, char **) {
                  if (n > 0 && row[0] != nullptr) *static_cast<long long *>(v) = std::atoll(row[0]);
                  return 0;
                },
                &value, &msg),
            SQLITE_OK)
      << (msg ? msg : "");
  sqlite3_free(msg);
  sqlite3_close(h);
  return value;
}

const char *const START_1E12 = "1000000000000\n0\n100000000000000\n1\n0\n0\n0\n0\n20\n";

CommandResult plan(const std::string &dir, const std::string &db, int units, const std::string &start) {
  return run_command({GRID, "plan", "--out", dir, "--sectors", "20", "--units", std::to_string(units), "--prefix",
                      "c12", "--db", db, start});
}

// The ledger refuses the units (a trigger stands for a full disk): the plan
// directory is left as it was before the call, and the next call plans the
// same units again.
TEST(PlanPutBack, LedgerThatCannotRecordLeavesThePlanAsItWas) {
  const struct {
    const char *what;
    int before;  // units planned before the refused call
  } cases[] = {{"a new plan", 0}, {"a plan continued", 3}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = make_work_dir(), units = dir + "/units", db = dir + "/ledger.db";
    spit(dir + "/start", START_1E12);
    if (c.before > 0) {
      ASSERT_EQ(plan(units, db, c.before, dir + "/start").status, 0);
    }
    const bool had_manifest = exists(units + "/manifest.csv");
    const std::string manifest = had_manifest ? slurp(units + "/manifest.csv") : "";
    ASSERT_EQ(run_command({GRID, "ledger", "--db", db, "status"}).status, 0);  // the ledger exists
    sql(db, "CREATE TRIGGER refuse BEFORE INSERT ON units BEGIN SELECT RAISE(ABORT, 'no room'); END");

    const CommandResult refused = plan(units, db, 2, dir + "/start");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("no room; the plan is put back as it was"), std::string::npos) << refused.err;
    EXPECT_EQ(exists(units + "/manifest.csv"), had_manifest);
    if (had_manifest) {
      EXPECT_EQ(slurp(units + "/manifest.csv"), manifest);
    }
    for (int k = c.before; k < c.before + 2; ++k) EXPECT_FALSE(exists(units + "/c12_00000" + std::to_string(k))) << k;

    sql(db, "DROP TRIGGER refuse");
    const CommandResult again = plan(units, db, 2, dir + "/start");
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.err.find("the last c12_00000" + std::to_string(c.before + 1)), std::string::npos) << again.err;
    EXPECT_EQ(status_of(db)["units"], std::to_string(c.before + 2));
    EXPECT_EQ(lines_of(slurp(units + "/manifest.csv")).size(), static_cast<size_t>(c.before + 3));
  }
}

// Hand-made results, one finding each, added in batches of 50 per call (one
// transaction per result): a backup that is one snapshot holds every result
// with its finding, never one without the other.
class Backup : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = make_work_dir();
    for (int k = 0; k < 500; ++k) {
      const std::string file = dir_ + "/r" + std::to_string(k);
      spit(file, "1000000000000\n0\n100000000000000\n4\n75\n2000\n300\n40\n0\n1 1 3\n2 1 5\n3 3 7\n" +
                     std::to_string(1000001 + 2 * k) + " is WEIRD ODD!!!\n\n");
      if (k % 50 == 0)
        batches_.push_back({GRID, "ledger", "--db", "", "add", "--result-id", "b" + std::to_string(k / 50), "--host",
                            "h" + std::to_string(k % 3), "--planned-elsewhere", "u" + std::to_string(k / 50)});
      batches_.back().push_back(file);
    }
  }
  // Adds batches [from, to) to `db`, as the assimilator would.
  void add(const std::string &db, size_t from, size_t to) {
    for (size_t b = from; b < to; ++b) {
      std::vector<std::string> argv = batches_[b];
      argv[3] = db;
      const CommandResult r = run_command(argv);
      ASSERT_EQ(r.status, 0) << r.err;
    }
  }
  std::string reports(const std::string &db) {
    std::vector<std::string> f = lines_of(run_command({GRID, "ledger", "--db", db, "findings"}).out);
    std::sort(f.begin(), f.end());  // a replay adds them in another order
    std::string text = run_command({GRID, "ledger", "--db", db, "status"}).out;
    for (const std::string &l : f) text += l + "\n";
    return text;
  }
  std::string dir_;
  std::vector<std::vector<std::string>> batches_;
};

TEST_F(Backup, SnapshotsWhileWritingRestoreAndReplayToTheWholeLedger) {
  const std::string db = dir_ + "/ledger.db";
  add(db, 0, 2);
  // Backups while the rest is added.
  std::atomic<bool> writing{true};
  std::thread writer([&] {
    add(db, 2, batches_.size());
    writing = false;
  });
  std::vector<std::string> backups;
  while (writing || backups.empty()) {
    const std::string dest = dir_ + "/backup" + std::to_string(backups.size());
    const CommandResult b = run_command({GRID, "ledger", "--db", db, "backup", dest});
    ASSERT_EQ(b.status, 0) << b.err;
    backups.push_back(dest);
  }
  writer.join();
  EXPECT_FALSE(exists(backups.back() + ".partial"));
  for (const std::string &b : backups) {
    SCOPED_TRACE(b);
    const long long results = sql(b, "SELECT COUNT(*) FROM results");
    EXPECT_EQ(sql(b, "SELECT COUNT(*) FROM findings"), results) << "a result without its finding, or the reverse";
    EXPECT_GE(results, 100);
    EXPECT_EQ(status_of(b)["done"], std::to_string((results + 49) / 50));
  }
  // The ledger lost: the first backup put in its place, and every result the
  // assimilator recorded added again; nothing is missing and nothing doubled.
  const std::string restored = dir_ + "/restored.db";
  spit(restored, slurp(backups.front()));
  add(restored, 0, batches_.size());
  EXPECT_EQ(reports(restored), reports(db));
  EXPECT_EQ(status_of(restored)["done"], "10");
}

TEST_F(Backup, RefusesWhatWouldLoseTheLedgerOrTheLastBackup) {
  const std::string db = dir_ + "/ledger.db";
  add(db, 0, 1);
  ASSERT_EQ(run_command({GRID, "ledger", "--db", db, "backup", dir_ + "/good"}).status, 0);
  const std::string good = slurp(dir_ + "/good");
  const struct {
    const char *what;
    std::string ledger, dest;
  } cases[] = {
      {"the ledger itself", db, db},
      {"the ledger by another path", db, dir_ + "/../" + dir_.substr(dir_.rfind('/') + 1) + "/ledger.db"},
      {"no ledger there", dir_ + "/missing.db", dir_ + "/good"},
      {"no such directory", db, dir_ + "/no/such/dir/backup"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string ledger_before = slurp(db);
    const CommandResult r = run_command({GRID, "ledger", "--db", c.ledger, "backup", c.dest});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(slurp(db), ledger_before);
    EXPECT_EQ(slurp(dir_ + "/good"), good);
    EXPECT_FALSE(exists(dir_ + "/missing.db"));
  }
}

// A small chain of 10^12 units run by the worker, and the same range run at once.
class Recheck : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new std::string(make_work_dir());
    spit(*dir_ + "/start", START_1E12);
    ASSERT_EQ(plan(*dir_ + "/units", *dir_ + "/planned.db", 4, *dir_ + "/start").status, 0);
    results_ = new std::vector<std::string>(
        run_units(ABUNDIA_BIN, {*dir_ + "/units/c12_000000", *dir_ + "/units/c12_000001", *dir_ + "/units/c12_000002",
                                *dir_ + "/units/c12_000003"}));
    for (size_t k = 0; k < results_->size(); ++k) spit(*dir_ + "/result" + std::to_string(k), (*results_)[k]);
    const std::string whole = make_work_dir();
    spit(whole + "/inp.txt", "1000000000000\n0\n100000000000000\n1\n0\n0\n0\n0\n80\n");
    run_in_dir(ABUNDIA_BIN, whole);
    whole_ = new std::vector<std::string>(lines_of(slurp(whole + "/result.txt")));
  }
  static std::string *dir_;
  static std::vector<std::string> *results_, *whole_;
};
std::string *Recheck::dir_;
std::vector<std::string> *Recheck::results_, *Recheck::whole_;

TEST_F(Recheck, TheRecheckResultReplacesTheOneNoLongerTrusted) {
  const std::string work = make_work_dir(), db = work + "/ledger.db";
  ASSERT_EQ(plan(work + "/units", db, 4, *dir_ + "/start").status, 0);
  // Unit 2 accepted on a wrong result (one more tested), with a finding line.
  std::vector<std::string> wrong = lines_of((*results_)[2]);
  wrong[4] = std::to_string(std::stoull(wrong[4]) + 1);
  std::string wrong_text;
  for (size_t k = 0; k < wrong.size(); ++k)
    wrong_text += (k + 1 == wrong.size() ? std::string("1000001 is WEIRD ODD!!!") : wrong[k]) + "\n";
  spit(work + "/wrong", wrong_text);
  for (int k = 0; k < 4; ++k) {
    const std::string file = k == 2 ? work + "/wrong" : *dir_ + "/result" + std::to_string(k);
    const CommandResult r = run_command({GRID, "ledger", "--db", db, "add", "--result-id", "r" + std::to_string(k),
                                         "--host", k == 2 ? "bad" : "good", "c12_00000" + std::to_string(k), file});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  std::map<std::string, std::string> s = status_of(db);
  ASSERT_EQ(s["tested"], std::to_string(std::stoull((*whole_)[4]) + 1));

  // Taken out of the count (twice: the task may run again) and in flight.
  for (int k = 0; k < 2; ++k) {
    const CommandResult r =
        run_command({GRID, "ledger", "--db", db, "recheck", "c12_000002", "r2", "c12_000002-recheck"});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  s = status_of(db);
  EXPECT_EQ(s["done"], "3");
  EXPECT_EQ(s["in_flight"], "1");
  EXPECT_EQ(s["gaps"], "0");
  // Its finding is still listed.
  EXPECT_NE(run_command({GRID, "ledger", "--db", db, "findings"}).out.find("1000001 is WEIRD ODD!!!"),
            std::string::npos);
  // Replayed, the old result stays out.
  ASSERT_EQ(run_command({GRID, "ledger", "--db", db, "add", "--result-id", "r2", "--host", "bad", "c12_000002",
                         work + "/wrong"})
                .status,
            0);
  EXPECT_EQ(status_of(db)["in_flight"], "1");

  // The validator sees the re-check's result under the re-check's name; its
  // findings and, at the assimilator, its counters go to the unit.
  const std::string rechecks = make_work_dir();
  spit(rechecks + "/c12_000002-recheck", slurp(work + "/units/c12_000002"));
  const std::string upload = work + "/c12_000002-recheck_0_r4711_0";
  spit(upload, (*results_)[2]);
  const CommandResult c =
      run_command({GRID, "check", "--units", rechecks, "--db", db, "--result-id", "r9", "--host", "other", upload});
  EXPECT_EQ(c.status, 0) << c.err;
  ASSERT_EQ(run_command({GRID, "ledger", "--db", db, "add", "--result-id", "r9", "--host", "other",
                         "c12_000002-recheck", upload})
                .status,
            0);
  s = status_of(db);
  EXPECT_EQ(s["units"], "4");
  EXPECT_EQ(s["done"], "4");
  EXPECT_EQ(s["gaps"], "0");
  EXPECT_EQ(s["tested"], (*whole_)[4]);
  EXPECT_EQ(s["divisor_work"], (*whole_)[5]);
  EXPECT_EQ(s["checksum"], (*whole_)[7]);
}

TEST_F(Recheck, RefusesAResultItDoesNotHold) {
  const std::string work = make_work_dir(), db = work + "/ledger.db";
  ASSERT_EQ(plan(work + "/units", db, 4, *dir_ + "/start").status, 0);
  ASSERT_EQ(
      run_command({GRID, "ledger", "--db", db, "add", "--result-id", "r0", "c12_000000", *dir_ + "/result0"}).status,
      0);
  const std::string before = slurp(db);
  for (const auto &args :
       std::vector<std::vector<std::string>>{{"c12_000000", "r1", "x-recheck"}, {"c12_000001", "r0", "x-recheck"}}) {
    const CommandResult r = run_command({GRID, "ledger", "--db", db, "recheck", args[0], args[1], args[2]});
    EXPECT_EQ(r.status, 1) << args[0] << " " << args[1];
  }
  EXPECT_EQ(slurp(db), before);
  EXPECT_EQ(status_of(db)["done"], "1");
}

}  // namespace
