// abundia-grid spot-check: a result accepted on its own, checked by
// re-walking stretches of its trail (0 the stretches agree, 1 the result or
// its trail is invalid, 3 ask again later). The worker writes the unit's
// trail; each case forges it, or its result, in one way.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "support/command.h"
#include "support/process.h"

namespace {

// 10^21 from the path 3*5*7*11*389*30011, five sectors: a trail of two
// resume points, so three stretches.
const std::string UNIT =
    "1000000000000000000000\n0\n100000000000000\n7\n10596394\n947314943\n27116758\n128959461\n5\n"
    "1 1 3\n2 1 5\n3 1 7\n4 1 11\n76 1 389\n3245 1 30011\n";

std::string replaced(std::string text, const std::string &from, const std::string &to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

bool scratch_left(const std::string &dir) {
  DIR *d = opendir(dir.c_str());
  bool left = false;
  while (dirent *e = readdir(d)) left = left || std::string(e->d_name).rfind("abundia-spot-check-", 0) == 0;
  closedir(d);
  return left;
}

TEST(SpotCheck, HonestTrailsAgreeAndForgedOnesAreCaught) {
  const std::string run_dir = make_work_dir();
  spit(run_dir + "/inp.txt", UNIT);
  ASSERT_EQ(run_in_dir(ABUNDIA_BIN, run_dir).exit_status, 0);
  const std::string result = slurp(run_dir + "/result.txt"), trail = slurp(run_dir + "/trail.txt");
  ASSERT_EQ(lines_of(trail).size(), 4u);
  std::string oversized = trail.substr(0, trail.rfind("e "));
  const std::string point = lines_of(trail)[2] + "\n";
  while (oversized.size() <= (size_t{4} << 20)) oversized += point;
  oversized += lines_of(trail)[3] + "\n";

  struct Case {
    const char *name;
    std::vector<std::string> options;
    std::string result, trail;  // the trail's file is left out when "-"
    int status;
    const char *said;            // part of standard output (status 0) or error
    std::string findings = "-";  // the uploaded err.txt, given with --findings unless "-"
  };
  const std::vector<Case> cases{
      {"every stretch", {"--all"}, result, trail, 0, "stretches 0 1 2 of 3 agree"},
      {"the first and the last", {"--seed", "5", "--extra", "0"}, result, trail, 0, "stretches 0 2 of 3 agree"},
      {"a counter forged in a point",
       {"--all"},
       result,
       replaced(trail, " 140740794 ", " 140740795 "),
       1,
       "stretch 0 of 3: the walk reaches"},
      {"a counter forged in the result and its end",
       {"--seed", "1", "--extra", "0"},
       replaced(result, "\n1319704453\n", "\n1319704454\n"),
       replaced(trail, " 1319704453 ", " 1319704454 "),
       1,
       "stretch 2 of 3"},
      {"another unit's trail",
       {"--all"},
       result,
       replaced(trail, " 128959461 5 ", " 128959461 6 "),
       1,
       "trail line 1: not the line of this work unit"},
      {"cut short", {"--all"}, result, trail.substr(0, trail.size() - 5), 1, "cut short"},
      {"garbage",
       {"--all"},
       result,
       std::string("\x7f"
                   "ELF\0\0\n",
                   7),
       1,
       "trail line 1"},
      {"oversized", {"--all"}, result, oversized, 1, "more than 4194304"},
      {"no trail", {"--all"}, result, "-", 1, "no trail"},
      {"a result that is not the unit's",
       {"--all"},
       replaced(result, "\n14486148\n", "\n10596393\n"),
       trail,
       1,
       "tested count 10596393 is below"},
      {"both a seed and all", {"--seed", "1", "--all"}, result, trail, 2, "not both"},
      // The result is held to what the validator's check asks of any upload.
      {"a finding outside the unit's range",
       {"--all"},
       replaced(result, "\nc\n", "\n1000000000000000000001 is WEIRD ODD!!!\n\n"),
       trail,
       1,
       "finding 1000000000000000000001 is outside the unit's range"},
      {"a findings file larger than any honest upload",
       {"--all"},
       result,
       trail,
       1,
       "larger than any honest upload",
       std::string(70000, '\n')},
      // The unit's divisor work is 0.748 of its estimate.
      {"work short of the share of the estimate: every stretch",
       {"--seed", "5", "--extra", "0", "--least-share", "0.8"},
       result,
       trail,
       0,
       "stretches 0 1 2 of 3 agree (every stretch: its divisor work is 0.748 of what its unit should take)"},
      {"work within the share: the sample",
       {"--seed", "5", "--extra", "0", "--least-share", "0.7"},
       result,
       trail,
       0,
       "stretches 0 2 of 3 agree (its divisor work is 0.748 of what its unit should take)\n"},
      {"a share above 1", {"--least-share", "1.5"}, result, trail, 2, "a share from 0 to 1"},
      {"a ledger without a result id", {"--db", "ledger"}, result, trail, 2, "--db needs --result-id"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = make_work_dir();
    spit(dir + "/unit", UNIT);
    spit(dir + "/result", c.result);
    if (c.trail != "-") spit(dir + "/trail", c.trail);
    std::vector<std::string> argv{"/usr/bin/env", "TMPDIR=" + dir, ABUNDIA_GRID_BIN, "spot-check"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    if (c.findings != "-") {
      spit(dir + "/err.txt", c.findings);
      argv.insert(argv.end(), {"--findings", dir + "/err.txt"});
    }
    for (const char *f : {"/unit", "/result", "/trail"}) argv.push_back(dir + f);
    const CommandResult r = run_command(argv);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE((c.status == 0 ? r.out : r.err).find(c.said), std::string::npos) << r.out << r.err;
    EXPECT_FALSE(scratch_left(dir)) << "the scratch directory is removed";
  }
}

// With a ledger, every verdict is recorded with the server's CPU for it,
// and the status sums them against the hosts' CPU.
TEST(SpotCheck, VerdictsAndTheirCostGoIntoTheLedger) {
  const std::string dir = make_work_dir();
  spit(dir + "/inp.txt", UNIT);
  ASSERT_EQ(run_in_dir(ABUNDIA_BIN, dir).exit_status, 0);
  const std::string trail = slurp(dir + "/trail.txt");
  spit(dir + "/forged", replaced(trail, " 140740794 ", " 140740795 "));
  const std::string ledger = dir + "/ledger";
  for (const char *t : {"/trail.txt", "/forged"}) {
    const CommandResult r =
        run_command({ABUNDIA_GRID_BIN, "spot-check", "--all", "--db", ledger, "--result-id", t[1] == 'f' ? "8" : "7",
                     "--host", "3", dir + "/inp.txt", dir + "/result.txt", dir + t});
    EXPECT_EQ(r.status, t[1] == 'f' ? 1 : 0) << r.err;
  }
  const CommandResult s = run_command({ABUNDIA_GRID_BIN, "ledger", "--db", ledger, "status", "--json"});
  ASSERT_EQ(s.status, 0) << s.err;
  EXPECT_NE(s.out.find("\"spot_checks\":2,\"spot_checks_failed\":1,\"spot_checks_whole\":0,"), std::string::npos)
      << s.out;
  const size_t at = s.out.find("\"spot_check_cpu_s\":");
  ASSERT_NE(at, std::string::npos) << s.out;
  EXPECT_GT(std::stod(s.out.substr(at + 19)), 0.0) << s.out;
  // No host's CPU is known yet: no share.
  EXPECT_NE(s.out.find("\"check_cpu_share\":null"), std::string::npos) << s.out;
}

// Once the ledger holds outcomes of the campaign's planned units, a
// result's work is weighed by their rate of divisor work per estimated
// second, times its own unit's estimate, and not by a walk of the unit.
TEST(SpotCheck, WorkIsWeighedByTheCampaignsRateOnceTheLedgerHasOutcomes) {
  const std::string dir = make_work_dir(), ledger = dir + "/ledger";
  const CommandResult plan =
      run_command({ABUNDIA_GRID_BIN, "plan", "--out", dir + "/plan", "--sectors", "2", "--units", "6", "--prefix",
                   "e13", "--db", ledger, std::string(ABUNDIA_SOURCE_DIR) + "/server/starts/e13.txt"});
  ASSERT_EQ(plan.status, 0) << plan.err;
  // The estimates, from the manifest: name,first_path,sectors,est_cpu_s.
  std::vector<double> est;
  for (const std::string &row : lines_of(slurp(dir + "/plan/manifest.csv")))
    if (row.rfind("e13_", 0) == 0) est.push_back(std::stod(row.substr(row.rfind(',') + 1)));
  ASSERT_EQ(est.size(), 6u);
  std::vector<double> work, rates;
  for (size_t k = 0; k < 6; ++k) {
    const std::string name = "e13_00000" + std::to_string(k), run = dir + "/" + name;
    ASSERT_EQ(mkdir(run.c_str(), 0755), 0);
    spit(run + "/inp.txt", slurp(dir + "/plan/" + name));
    ASSERT_EQ(run_in_dir(ABUNDIA_BIN, run).exit_status, 0);
    work.push_back(std::stod(lines_of(slurp(run + "/result.txt"))[5]));
    if (k == 0) continue;  // the one checked: not an outcome yet
    rates.push_back(work.back() / est[k]);
    const CommandResult add = run_command({ABUNDIA_GRID_BIN, "ledger", "--db", ledger, "add", "--result-id",
                                           std::to_string(k), name, run + "/result.txt"});
    ASSERT_EQ(add.status, 0) << add.err;
  }
  std::sort(rates.begin(), rates.end());
  const CommandResult r = run_command({ABUNDIA_GRID_BIN, "spot-check", "--seed", "1", "--least-share", "0.01", "--db",
                                       ledger, "--result-id", "0", dir + "/plan/e13_000000",
                                       dir + "/e13_000000/result.txt", dir + "/e13_000000/trail.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string said = "its divisor work is ";
  const size_t at = r.out.find(said);
  ASSERT_NE(at, std::string::npos) << r.out;
  // The manifest's estimates have six places, the ledger's all of them.
  const double expected = work[0] / (est[0] * rates[2]);
  EXPECT_NEAR(std::stod(r.out.substr(at + said.size())), expected, expected * 1e-3) << r.out;
}

}  // namespace
