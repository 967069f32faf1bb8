// abundia-grid ledger verify: every finding line the ledger records gets a
// verdict, kept with its certificate, detail and time and shown by
// `findings` and `status`; a candidate with too many divisors stays a hole
// in `gaps` until it is decided; a weird verdict raises the alert; and the
// validator's recording of findings is not held up while numbers are
// verified.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <sstream>
#include <thread>

#include "support/certificate_check.h"
#include "support/command.h"
#include "support/process.h"

namespace {

const std::string GRID = ABUNDIA_GRID_BIN;
// A result of a 10^12 unit (a sector stop) whose tail holds findings.
const std::string STATE = "1000000000000\n0\n100000000000000\n4\n75\n2000\n300\n40\n0\n1 1 3\n2 1 5\n3 3 7\n";
// 3*5*7*13*83*283 (sigma/N = 2 - 1.3e-6) times two primes near 2^50 and
// 2^52: abundant or not only once the primes are known, which takes rho
// far longer than the limits here.
const std::string UNSPLIT = "162576113420228811680112526658416071705";

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

std::vector<std::string> fields_of(const std::string &line) {
  std::vector<std::string> f;
  std::istringstream in(line);
  for (std::string x; std::getline(in, x, ',');) f.push_back(x);
  if (!line.empty() && line.back() == ',') f.push_back("");
  return f;
}

std::map<std::string, std::string> status_of(const std::string &db) {
  const std::vector<std::string> l = lines_of(run_command({GRID, "ledger", "--db", db, "status"}).out);
  std::map<std::string, std::string> m;
  if (l.size() != 2) return m;
  const std::vector<std::string> keys = fields_of(l[0]), values = fields_of(l[1]);
  for (size_t k = 0; k < keys.size() && k < values.size(); ++k) m[keys[k]] = values[k];
  return m;
}

// line -> its row of `ledger findings` (the last one listed).
std::map<std::string, std::vector<std::string>> findings_of(const std::string &db) {
  const std::vector<std::string> l = lines_of(run_command({GRID, "ledger", "--db", db, "findings"}).out);
  EXPECT_FALSE(l.empty());
  if (!l.empty()) {
    EXPECT_EQ(l[0], "unit,result_id,host,file,line,verdict,certificate,detail,seconds");
  }
  std::map<std::string, std::vector<std::string>> rows;
  for (size_t k = 1; k < l.size(); ++k) {
    const std::vector<std::string> f = fields_of(l[k]);
    if (f.size() == 9) {
      rows[f[4]] = f;
    } else {
      ADD_FAILURE() << "not 9 fields: " << l[k];
    }
  }
  return rows;
}

// A ledger holding results with these finding lines, one result per unit.
std::string ledger_with(const std::vector<std::vector<std::string>> &results) {
  const std::string dir = make_work_dir();
  const std::string db = dir + "/ledger.db";
  for (size_t k = 0; k < results.size(); ++k) {
    std::string text = STATE;
    for (const std::string &line : results[k]) text += line + "\n\n";
    const std::string file = dir + "/r" + std::to_string(k);
    spit(file, text);
    const CommandResult r =
        run_command({GRID, "ledger", "--db", db, "add", "--result-id", "id" + std::to_string(k), "--host",
                     "host" + std::to_string(k), "--planned-elsewhere", "u" + std::to_string(k), file});
    EXPECT_EQ(r.status, 0) << r.err;
  }
  return db;
}

CommandResult verify(const std::string &db, std::vector<std::string> options = {}) {
  std::vector<std::string> argv{GRID, "ledger", "--db", db, "verify"};
  argv.insert(argv.end(), options.begin(), options.end());
  return run_command(argv);
}

TEST(LedgerVerify, EveryLineGetsAVerdictKeptShownAndCounted) {
  const std::string too_big = std::string(45, '7');
  const std::string db =
      ledger_with({{"945 is WEIRD ODD!!!", "1155 is WEIRD ODD!!!"},
                   {"945 is WEIRD ODD!!!", "3465: too many divisors", too_big + " is WEIRD ODD!!!"}});
  std::map<std::string, std::string> s = status_of(db);
  EXPECT_EQ(s["findings_unverified"], "4");
  for (const char *k : {"findings_semiperfect", "findings_weird", "findings_bogus", "findings_undecided"})
    EXPECT_EQ(s[k], "0") << k;
  for (const auto &row : findings_of(db)) EXPECT_EQ(row.second[5], "unverified") << row.first;

  const CommandResult r = verify(db);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("'945 is WEIRD ODD!!!': semiperfect"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("finding lines verified: 4\n"), std::string::npos) << r.out;
  const std::map<std::string, std::vector<std::string>> rows = findings_of(db);
  const struct {
    std::string line, verdict;
    U128 n;  // the number, for the certificate; 0: none expected
  } expected[] = {{"945 is WEIRD ODD!!!", "semiperfect", 945},
                  {"1155 is WEIRD ODD!!!", "not-abundant", 0},
                  {"3465: too many divisors", "semiperfect", 3465},
                  {too_big + " is WEIRD ODD!!!", "out-of-range", 0}};
  for (const auto &e : expected) {
    ASSERT_EQ(rows.count(e.line), 1u) << e.line;
    const std::vector<std::string> &f = rows.at(e.line);
    EXPECT_EQ(f[5], e.verdict) << e.line;
    EXPECT_EQ(e.n == 0 ? "no certificate" : "", certificate_fault(e.n == 0 ? 1 : e.n, f[6])) << e.line;
    EXPECT_FALSE(f[7].empty());
    EXPECT_FALSE(f[8].empty());
  }
  s = status_of(db);
  EXPECT_EQ(s["findings_unverified"], "0");
  EXPECT_EQ(s["findings_semiperfect"], "2");
  EXPECT_EQ(s["findings_bogus"], "2");

  // Nothing is verified twice: the ledger file stays as it is.
  const std::string before = slurp(db);
  const CommandResult again = verify(db);
  EXPECT_EQ(again.status, 0);
  EXPECT_NE(again.out.find("finding lines verified: 0\n"), std::string::npos) << again.out;
  EXPECT_EQ(slurp(db), before);
}

// "too many divisors" names a candidate the worker could not test: a hole
// in the campaign until it is verified. Semiperfect closes it; undecided
// leaves it open, and is tried again only with a longer limit.
TEST(LedgerVerify, UntestedCandidatesStayHolesUntilDecided) {
  const std::string db = ledger_with({{"3465: too many divisors"}, {UNSPLIT + ": too many divisors"}});
  std::vector<std::string> gaps = lines_of(run_command({GRID, "ledger", "--db", db, "gaps"}).out);
  ASSERT_EQ(gaps.size(), 3u);
  EXPECT_EQ(gaps[0], "unit,kind,reached_path,target_path,closing_unit,candidate,est_cpu_s");
  EXPECT_EQ(gaps[1], "u0,untested,,,,3465,");
  EXPECT_EQ(gaps[2], "u1,untested,,,," + UNSPLIT + ",");
  EXPECT_EQ(status_of(db)["gaps"], "2");

  ASSERT_EQ(verify(db, {"--limit", "0.4"}).status, 0);
  gaps = lines_of(run_command({GRID, "ledger", "--db", db, "gaps"}).out);
  ASSERT_EQ(gaps.size(), 2u);
  EXPECT_EQ(gaps[1], "u1,untested,,,," + UNSPLIT + ",");
  std::map<std::string, std::string> s = status_of(db);
  EXPECT_EQ(s["gaps"], "1");
  EXPECT_EQ(s["findings_undecided"], "1");
  EXPECT_NE(findings_of(db)[UNSPLIT + ": too many divisors"][7].find("not factored"), std::string::npos);

  EXPECT_NE(verify(db, {"--limit", "0.4"}).out.find("finding lines verified: 0\n"), std::string::npos);
  const CommandResult longer = verify(db, {"--limit", "0.8"});
  EXPECT_NE(longer.out.find("finding lines verified: 1\n"), std::string::npos) << longer.out;
  EXPECT_EQ(status_of(db)["findings_undecided"], "1");
}

// No odd weird number is known: an even one, allowed for the test, raises
// the alert that an odd one would.
TEST(LedgerVerify, AWeirdVerdictRaisesTheAlert) {
  const std::string db = ledger_with({{"70 is WEIRD ODD!!!"}, {"945 is WEIRD ODD!!!"}});
  const std::string marker = db.substr(0, db.rfind('/')) + "/WEIRD_NUMBER_FOUND";
  // The alert cannot be written: the verdict is not kept, so that the next
  // run raises it again.
  const CommandResult blocked = verify(db, {"--allow-even", "--alert", "/nonexistent/dir/alert"});
  EXPECT_EQ(blocked.status, 1);
  EXPECT_NE(blocked.err.find("can't write the alert"), std::string::npos) << blocked.err;
  EXPECT_EQ(findings_of(db)["70 is WEIRD ODD!!!"][5], "unverified");

  const CommandResult r = verify(db, {"--allow-even"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("ALERT: '70 is WEIRD ODD!!!' is verified weird"), std::string::npos) << r.err;
  const std::string alert = slurp(marker);
  EXPECT_NE(alert.find("ALERT: '70 is WEIRD ODD!!!' is verified weird"), std::string::npos) << alert;
  EXPECT_NE(alert.find("reported in unit u0 by result id0 of host host0"), std::string::npos) << alert;
  EXPECT_NE(alert.find(" agree"), std::string::npos) << alert;
  EXPECT_EQ(std::count(alert.begin(), alert.end(), '\n'), 1);
  EXPECT_EQ(findings_of(db)["70 is WEIRD ODD!!!"][5], "weird");
  EXPECT_EQ(status_of(db)["findings_weird"], "1");
  // Decided once, alerted once.
  EXPECT_EQ(verify(db, {"--allow-even"}).err, "");
  EXPECT_EQ(slurp(marker), alert);
}

// Verification holds no lock on the ledger while it decides a number: the
// validator's `check --db` and the assimilator's `add` record a new result's
// findings meanwhile.
TEST(LedgerVerify, RecordingIsNotHeldUpWhileNumbersAreVerified) {
  // Each of these takes half of the limit, factoring, before the rest decides it.
  const std::string refuted_late = "139568939557416153686694542323545572685";  // 105 (2^57-13) (2^63-25)
  const std::string db = ledger_with({{UNSPLIT + ": too many divisors"}, {refuted_late + " is WEIRD ODD!!!"}});
  std::atomic<bool> done{false};
  std::thread verifying([&] {
    EXPECT_EQ(verify(db, {"--limit", "8"}).status, 0);
    done = true;
  });
  // Once the first verdict is kept the verifier is at work on the second.
  auto verdicts = [&] {
    int n = 0;
    for (const auto &row : findings_of(db)) n += row.second[5] != "unverified";
    return n;
  };
  for (int k = 0; k < 600 && verdicts() == 0; ++k) usleep(100000);
  const std::string dir = make_work_dir();
  spit(dir + "/late", STATE + "2205 is WEIRD ODD!!!\n\n");
  const CommandResult added =
      run_command({GRID, "ledger", "--db", db, "add", "--host", "late", "--planned-elsewhere", "u9", dir + "/late"});
  EXPECT_EQ(added.status, 0) << added.err;
  // Recorded while the second number was still being decided.
  EXPECT_FALSE(done);
  EXPECT_EQ(findings_of(db).at(refuted_late + " is WEIRD ODD!!!")[5], "unverified")
      << "the recording waited for the verification to end";
  verifying.join();
  const std::map<std::string, std::vector<std::string>> rows = findings_of(db);
  EXPECT_EQ(rows.at("2205 is WEIRD ODD!!!")[2], "late");
  EXPECT_EQ(rows.at(refuted_late + " is WEIRD ODD!!!")[5], "not-abundant");
}

TEST(LedgerVerify, BadOptions) {
  const std::string db = make_work_dir() + "/ledger.db";
  for (const std::vector<std::string> &options :
       std::vector<std::vector<std::string>>{{"--limit"}, {"--limit", "-1"}, {"--fast"}, {"extra"}}) {
    const CommandResult r = verify(db, options);
    EXPECT_EQ(r.status, 2) << options[0];
    EXPECT_NE(r.err.find("usage:"), std::string::npos);
  }
}

// The order of verification: findings the vote agreed on first (reported
// by a unit's recorded outcome), then one line of each host a round, so a
// host that floods the ledger with valid results full of findings holds
// back only its own lines, and a finding of another host comes in the first
// round. Here the flood is recorded first, by the validator's check.
TEST(LedgerVerify, AgreedFindingsFirstThenEachHostInTurn) {
  const std::string dir = make_work_dir();
  const std::string db = dir + "/ledger.db";
  const std::string unit = "1000000000000\n0\n100000000000000\n1\n0\n0\n0\n0\n2\n";
  const std::string exhausted = "1000000000000\n0\n100000000000000\n1\n100\n100\n0\n0\n2\n";
  auto check = [&](const std::string &name, const std::string &host, const std::vector<std::string> &lines) {
    const std::string unit_name = name.substr(0, name.find('_', name.find('_') + 1));
    spit(dir + "/" + unit_name, unit);
    std::string text = exhausted;
    for (const std::string &l : lines) text += l + "\n\n";
    spit(dir + "/" + name, text);
    const CommandResult r =
        run_command({GRID, "check", "--units", dir, "--db", db, "--result-id", name, "--host", host, dir + "/" + name});
    ASSERT_EQ(r.status, 0) << r.err;
  };
  std::vector<std::string> flood;
  for (int result = 0; result < 3; ++result) {
    std::vector<std::string> lines;
    for (int k = 0; k < 20; ++k) lines.push_back(std::to_string(1001 + 2 * (20 * result + k)) + " is WEIRD ODD!!!");
    check("flood_00000" + std::to_string(result) + "_0_r1_0", "flooder", lines);
    flood.insert(flood.end(), lines.begin(), lines.end());
  }
  check("honest_000000_0_r2_0", "honest", {"945 is WEIRD ODD!!!"});
  // A unit's outcome, recorded by the assimilator last of all.
  spit(dir + "/outcome", STATE + "3465: too many divisors\n\n");
  ASSERT_EQ(run_command({GRID, "ledger", "--db", db, "add", "--result-id", "9", "--host", "other",
                         "--planned-elsewhere", "agreed_000000", dir + "/outcome"})
                .status,
            0);

  const CommandResult r = verify(db, {"--limit", "5"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> order;
  for (const std::string &l : lines_of(r.out))
    if (l.rfind("abundia-grid: '", 0) == 0) order.push_back(l.substr(15, l.find("': ") - 15));
  ASSERT_EQ(order.size(), flood.size() + 2) << r.out;
  EXPECT_EQ(order[0], "3465: too many divisors");
  // The first round: the flood's first line and the honest host's, in the
  // order recorded; then the rest of the flood in its order.
  EXPECT_EQ(order[1], flood[0]);
  EXPECT_EQ(order[2], "945 is WEIRD ODD!!!");
  EXPECT_EQ(std::vector<std::string>(order.begin() + 3, order.end()),
            std::vector<std::string>(flood.begin() + 1, flood.end()));
}

// A run's budget: a host that floods the ledger with lines that each take
// the whole limit (numbers like UNSPLIT) gets no more than its share of the
// budget a run, so that the run ends in time and a finding of another host
// recorded after the flood is verified in the first run; the flood's lines
// left wait for the next runs. Limit 0.4 s (each flood line gives up after
// half of it, 0.2 s, factoring), budget 1 s, two hosts: a share of 0.5 s is
// spent after three flood lines (each starts below it), where the budget
// alone would let the flood take five.
TEST(LedgerVerify, ABudgetGivesEachHostItsShareAndLeavesTheRestForTheNextRun) {
  const std::vector<std::string> flood{"162576113845407691901845381134261185505 is WEIRD ODD!!!",
                                       "162576114270573865721918898201466678665 is WEIRD ODD!!!",
                                       "162576114695743361162450989590047933205 is WEIRD ODD!!!",
                                       "162576115120915961628559394254768128435 is WEIRD ODD!!!",
                                       "162576115546091161732183578973859229495 is WEIRD ODD!!!",
                                       "162576115971247013190582169355956866705 is WEIRD ODD!!!"};
  const std::string dir = make_work_dir();
  const std::string db = dir + "/ledger.db";
  auto add = [&](const std::string &host, const std::vector<std::string> &lines) {
    std::string text = STATE;
    for (const std::string &line : lines) text += line + "\n\n";
    spit(dir + "/" + host, text);
    const CommandResult r = run_command({GRID, "ledger", "--db", db, "add", "--result-id", host, "--host", host,
                                         "--planned-elsewhere", "u_" + host, dir + "/" + host});
    ASSERT_EQ(r.status, 0) << r.err;
  };
  add("flooder", flood);
  add("honest", {"945 is WEIRD ODD!!!"});
  auto verified_of_flood = [&] {
    const std::map<std::string, std::vector<std::string>> rows = findings_of(db);
    size_t n = 0;
    for (const std::string &line : flood) n += rows.count(line) == 1 && rows.at(line)[5] != "unverified";
    return n;
  };

  const CommandResult first = verify(db, {"--limit", "0.4", "--budget", "1"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(findings_of(db)["945 is WEIRD ODD!!!"][5], "semiperfect") << first.out;
  // Three unless a line overran its limit by half, which leaves two.
  const size_t after_first = verified_of_flood();
  EXPECT_GE(after_first, 2u) << first.out;
  EXPECT_LE(after_first, 3u) << first.out;
  EXPECT_NE(first.out.find("finding lines left for the next run, past the budget or their host's share: " +
                           std::to_string(flood.size() - after_first) + "\n"),
            std::string::npos)
      << first.out;
  // The next run goes on with the flood, now the only host waiting.
  ASSERT_EQ(verify(db, {"--limit", "0.4", "--budget", "1"}).status, 0);
  EXPECT_GT(verified_of_flood(), after_first);

  for (const char *bad : {"0", "-1", "soon"}) {
    const CommandResult r = verify(db, {"--budget", bad});
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_NE(r.err.find("--budget needs a positive number of seconds"), std::string::npos) << r.err;
  }
}

}  // namespace
