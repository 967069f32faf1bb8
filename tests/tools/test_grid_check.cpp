// abundia-grid check: a result against its work unit, as the grid's
// validator checks every result before comparing (0 valid, 1 invalid, 3 ask
// again later), and the same with the unit found from the result's name.
#include <sys/resource.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "support/command.h"
#include "support/process.h"

namespace {

// A work unit of 10^12 that starts at 3*5 with 2 sectors, and results of it.
const std::string UNIT = "1000000000000\n0\n100000000000000\n3\n10\n20\n30\n40\n2\n1 1 3\n2 1 5\n";
std::string result(const std::string &counters, const std::string &slots_and_tail, const std::string &slot_count,
                   const std::string &upper = "1000000000000") {
  return upper + "\n0\n100000000000000\n" + slot_count + "\n" + counters + slots_and_tail;
}
const std::string COUNTERS = "75\n2000\n300\n40\n";
// A findings tail of `count` weird-number lines from `first` on (odd numbers).
std::string findings_tail(int count, long first) {
  std::string tail;
  for (int k = 0; k < count; ++k) tail += std::to_string(first + 2 * k) + " is WEIRD ODD!!!\n\n";
  return tail;
}

struct Case {
  const char *name;
  std::string unit, result;
  int status;
  const char *message;  // part of the message on standard error; "" when valid
};

class CheckTest : public ::testing::TestWithParam<Case> {};

TEST_P(CheckTest, StatusAndMessage) {
  const Case &c = GetParam();
  const std::string dir = make_work_dir();
  spit(dir + "/unit", c.unit);
  spit(dir + "/result", c.result);
  const CommandResult r = run_command({ABUNDIA_GRID_BIN, "check", dir + "/unit", dir + "/result"});
  EXPECT_EQ(r.status, c.status) << r.err;
  // A valid result must leave standard error empty. Otherwise a part of the message is enough,
  // since the rest can hold the path of a directory whose name changes with each run.
  if (c.status == 0)
    EXPECT_EQ(r.err, "");
  else
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckTest,
    ::testing::Values(
        Case{"SectorStopFurtherOn", UNIT, result(COUNTERS + "0\n", "1 1 3\n2 1 5\n3 3 7\nc\n", "4"), 0, ""},
        Case{"SectorStopAtALaterSecondSlot", UNIT, result(COUNTERS + "0\n", "1 1 3\n2 2 5\nc\n", "3"), 0, ""},
        Case{"WalkExhausted", UNIT, result(COUNTERS + "2\n", "t\n", "1"), 0, ""},
        Case{"WithFindings", UNIT, result(COUNTERS + "0\n", "1 1 3\n2 1 5\n3 3 7\n1155 is WEIRD ODD!!!\n\n", "4"), 0,
             ""},
        Case{"OtherUpperBound", UNIT, result(COUNTERS + "0\n", "1 1 3\n2 1 5\n3 3 7\nc\n", "4", "1000000000001"), 1,
             "line 1: upper bound differs"},
        // every counter at least the unit's, each on its own
        Case{"TestedCountBelowTheUnits", UNIT, result("9\n2000\n300\n40\n0\n", "1 1 3\n2 1 5\n3 3 7\nc\n", "4"), 1,
             "line 5: tested count 9 is below the work unit's 10"},
        Case{"DivisorWorkBelowTheUnits", UNIT, result("75\n19\n300\n40\n0\n", "1 1 3\n2 1 5\n3 3 7\nc\n", "4"), 1,
             "line 6: divisor work count 19 is below the work unit's 20"},
        Case{"PrimeStepsBelowTheUnits", UNIT, result("75\n2000\n29\n40\n0\n", "1 1 3\n2 1 5\n3 3 7\nc\n", "4"), 1,
             "line 7: prime step count 29 is below the work unit's 30"},
        Case{"ChecksumBelowTheUnits", UNIT, result("75\n2000\n300\n39\n0\n", "1 1 3\n2 1 5\n3 3 7\nc\n", "4"), 1,
             "line 8: checksum 39 is below the work unit's 40"},
        Case{"CountersEqualToTheUnits", UNIT, result("10\n20\n30\n40\n0\n", "1 1 3\n2 1 5\n3 3 7\nc\n", "4"), 0, ""},
        Case{"PathBeforeTheStart", UNIT, result(COUNTERS + "0\n", "1 1 3\nc\n", "2"), 1,
             "line 10: the path 1 1 3 comes before the work unit's start 1 1 3/2 1 5"},
        Case{"PathInAnEarlierBranch", "1000000000000\n0\n100000000000000\n3\n0\n0\n0\n0\n2\n1 1 3\n2 2 5\n",
             result(COUNTERS + "0\n", "1 1 3\n2 1 5\n3 3 7\nc\n", "4"), 1, "comes before the work unit's start"},
        Case{"CountdownAboveTheUnits", UNIT, result(COUNTERS + "4\n", "t\n", "1"), 1,
             "line 9: sector countdown 4 is above the work unit's 2 + 1"},
        Case{"MarkCWithSectorsLeft", UNIT, result(COUNTERS + "1\n", "1 1 3\n2 1 5\n3 3 7\nc\n", "4"), 1,
             "line 13: mark 'c' with sectors left"},
        Case{"MarkTWithNoSectorsLeft", UNIT, result(COUNTERS + "0\n", "1 1 3\n2 1 5\n3 3 7\nt\n", "4"), 1,
             "line 13: mark 't' with no sectors left"},
        Case{"SectorStopWithoutAPath", UNIT, result(COUNTERS + "0\n", "c\n", "1"), 1,
             "line 4: a sector stop with a path of fewer than two slots"},
        // from above: the work cap stops a run within two periods of it, and
        // each tested candidate adds to the divisor work
        Case{"DivisorWorkAtItsCeiling", UNIT, result("75\n40400000000\n300\n40\n2\n", "t\n", "1"), 0, ""},
        Case{"DivisorWorkAboveTheCap", UNIT, result("75\n40400000001\n300\n40\n2\n", "t\n", "1"), 1,
             "line 6: divisor work count 40400000001 is above what a run of the work unit can count"},
        Case{"PrimeStepsAboveTheCap", UNIT, result("75\n2000\n40800000001\n40\n2\n", "t\n", "1"), 1,
             "line 7: prime step count 40800000001 is above what a run"},
        Case{"TestedCountAboveTheWork", UNIT, result("9223372036854775807\n2000\n300\n40\n2\n", "t\n", "1"), 1,
             "line 5: tested count 9223372036854775807 is above what a run"},
        // the findings: at most twenty, each odd, inside the range, and a
        // candidate the run tested
        Case{"TwentyFindings", UNIT, result(COUNTERS + "2\n", findings_tail(20, 1001), "1"), 0, ""},
        Case{"TwentyOneFindings", UNIT, result(COUNTERS + "2\n", findings_tail(21, 1001), "1"), 1,
             "line 10: 21 finding lines, more than the 20 a result carries"},
        Case{"FindingAboveTheUpperBound", UNIT, result(COUNTERS + "2\n", "1000000000001 is WEIRD ODD!!!\n\n", "1"), 1,
             "line 10: finding 1000000000001 is outside the unit's range"},
        Case{"FindingAtTheLowerBound", "1000000000000\n1155\n100000000000000\n1\n10\n20\n30\n40\n2\n",
             "1000000000000\n1155\n100000000000000\n1\n75\n2000\n300\n40\n2\n1155 is WEIRD ODD!!!\n\n", 1,
             "finding 1155 is outside the unit's range"},
        Case{"EvenFinding", UNIT, result(COUNTERS + "2\n", "1000: too many divisors\n\n", "1"), 1,
             "line 10: finding 1000 is even"},
        Case{"FindingWithoutATestedCandidate", UNIT, result("10\n2000\n300\n40\n2\n", "1155 is WEIRD ODD!!!\n\n", "1"),
             1, "line 5: 1 distinct findings, more than the 0 candidates the run tested"},
        Case{"MalformedResult", UNIT, "1000000000000\n0\n", 1, "result: line 3: missing abundance bound"},
        Case{"NoWorkUnit", "1000000000000\nzero\n", result(COUNTERS + "2\n", "t\n", "1"), 1,
             "unit: not a work unit: line 2"}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// A result that was never uploaded (or is no file) is the host's fault:
// invalid, so that the unit gets a replica. A missing work unit is the
// server's: ask again later.
TEST(CheckUnreadable, AMissingResultIsInvalidAMissingUnitAsksToRetry) {
  const std::string dir = make_work_dir();
  spit(dir + "/unit", UNIT);
  spit(dir + "/result", result(COUNTERS + "2\n", "t\n", "1"));
  const struct {
    std::string unit, result, unreadable;
    int status;
  } cases[] = {{dir + "/unit", dir + "/gone", dir + "/gone", 1},
               {dir + "/unit", dir, dir, 1},
               {dir + "/gone", dir + "/result", dir + "/gone", 3}};
  for (const auto &c : cases) {
    const CommandResult r = run_command({ABUNDIA_GRID_BIN, "check", c.unit, c.result});
    EXPECT_EQ(r.status, c.status) << c.result << ": " << r.err;
    EXPECT_NE(r.err.find(c.unreadable + ": can't read"), std::string::npos) << r.err;
  }
}

// The validator passes only the output file's path; the grid names it
// UNIT_N_rRANDOM_I, so the unit is found by that name in the unit
// directories.
TEST(CheckByName, FindsTheUnitFromTheOutputFileName) {
  const std::string dir = make_work_dir();
  spit(dir + "/abundia_000003", UNIT);
  spit(dir + "/other_000001", "1000000000000\n0\n100000000000000\n3\n0\n0\n0\n0\n2\n1 1 3\n2 2 5\n");
  spit(dir + "/abundia_000003_1_r1804289383_0", result(COUNTERS + "0\n", "1 1 3\n2 1 5\n3 3 7\nc\n", "4"));
  spit(dir + "/other_000001_0_r846930886_0", result(COUNTERS + "0\n", "1 1 3\n2 1 5\n3 3 7\nc\n", "4"));
  spit(dir + "/result.txt", result(COUNTERS + "2\n", "t\n", "1"));
  spit(dir + "/missing_000009_0_r1_0", result(COUNTERS + "2\n", "t\n", "1"));
  const struct {
    const char *file;
    int status;
    const char *message;
  } cases[] = {{"abundia_000003_1_r1804289383_0", 0, ""},
               {"other_000001_0_r846930886_0", 1, "comes before the work unit's start"},
               {"result.txt", 1, "the name does not say its work unit"},
               {"missing_000009_0_r1_0", 3, "work unit missing_000009 not found"}};
  for (const auto &c : cases) {
    const CommandResult r =
        run_command({ABUNDIA_GRID_BIN, "check", "--units", dir + "/nowhere", "--units", dir, dir + "/" + c.file});
    EXPECT_EQ(r.status, c.status) << c.file << ": " << r.err;
    if (c.status != 0) {
      EXPECT_NE(r.err.find(c.message), std::string::npos) << c.file << ": " << r.err;
    }
  }
}

// The validator's check with the ledger: only a valid result records its
// findings; what a refused one claims is logged, bounded, and no row of it
// reaches the ledger, whatever it holds or however its file is named.
TEST(CheckFlood, ARefusedResultRecordsNoFinding) {
  const std::string dir = make_work_dir();
  spit(dir + "/abundia_000003", UNIT);
  const std::string flood = result(COUNTERS + "2\n", findings_tail(2000, 1001), "1");
  const struct {
    const char *file;
    std::string bytes;
    int status;
    size_t rows;
  } cases[] = {{"abundia_000003_0_r1_0", flood, 1, 0},
               {"result.txt", flood, 1, 0},
               {"abundia_000003_1_r2_0", result(COUNTERS + "2\n", findings_tail(1, 1001), "1"), 0, 1}};
  for (const auto &c : cases) {
    const std::string db = make_work_dir() + "/ledger";
    spit(dir + "/" + c.file, c.bytes);
    const CommandResult r = run_command(
        {ABUNDIA_GRID_BIN, "check", "--units", dir, "--db", db, "--result-id", "7", "--host", "9", dir + "/" + c.file});
    EXPECT_EQ(r.status, c.status) << c.file << ": " << r.err;
    EXPECT_LT(r.err.size(), 600u) << c.file << ": the log of a refused result is bounded";
    const std::vector<std::string> rows =
        lines_of(run_command({ABUNDIA_GRID_BIN, "ledger", "--db", db, "findings"}).out);
    EXPECT_EQ(rows.size(), c.rows + 1) << c.file;  // and the header
  }
}

// The findings file beside the result (err.txt): its lines are the result's
// findings when the tail is its first lines, each a candidate of the range;
// one that is not makes the result invalid.
TEST(CheckFindingsFile, TheTailMustBeItsFirstLinesAndEachLineACandidate) {
  const std::string dir = make_work_dir();
  spit(dir + "/unit", UNIT);
  const std::string full = result("75\n2000\n300\n40\n2\n", findings_tail(20, 1001), "1");
  std::string lines22;
  for (int k = 0; k < 22; ++k) lines22 += std::to_string(1001 + 2 * k) + " is WEIRD ODD!!!\n";
  const struct {
    const char *name;
    std::string result, findings;
    int status;
    const char *message;
  } cases[] = {
      {"twenty-two lines, the tail its first twenty", full, lines22, 0, ""},
      {"a line repeated after a restart, in both",
       result(COUNTERS + "2\n", "1001 is WEIRD ODD!!!\n\n1001 is WEIRD ODD!!!\n\n1003 is WEIRD ODD!!!\n\n", "1"),
       "1001 is WEIRD ODD!!!\n1001 is WEIRD ODD!!!\n1003 is WEIRD ODD!!!\n", 0, ""},
      {"a tail that passes over a repeat", result(COUNTERS + "2\n", findings_tail(2, 1001), "1"),
       "1001 is WEIRD ODD!!!\n1001 is WEIRD ODD!!!\n1003 is WEIRD ODD!!!\n", 1, "not the first lines"},
      {"more lines than a tail that is not full", result(COUNTERS + "2\n", findings_tail(2, 1001), "1"), lines22, 1,
       "not the first lines"},
      {"a line beyond the range", full, lines22 + "1000000000001 is WEIRD ODD!!!\n", 1,
       "line 23: finding 1000000000001 is outside the unit's range"},
      {"a line that is no finding", full, lines22 + "hello\n", 1, "line 23: 'hello' is not a finding line"},
      {"larger than any honest upload", full, lines22 + std::string(70000, '\n'), 1,
       "more than 65536 bytes, larger than any honest upload"},
  };
  for (const auto &c : cases) {
    spit(dir + "/result", c.result);
    spit(dir + "/err", c.findings);
    const CommandResult r =
        run_command({ABUNDIA_GRID_BIN, "check", "--findings", dir + "/err", dir + "/unit", dir + "/result"});
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
    if (c.status != 0) {
      EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
    }
  }
}

// The size gate: a result of 50 MB (of line feeds) is invalid without being
// read, and neither check nor compare holds more than a little of it.
TEST(CheckSizeGate, AHugeUploadIsInvalidAndStaysOutOfMemory) {
  const std::string dir = make_work_dir();
  spit(dir + "/unit", UNIT);
  spit(dir + "/small", result(COUNTERS + "2\n", "t\n", "1"));
  spit(dir + "/huge", std::string(50u << 20, '\n'));
  const std::vector<std::vector<std::string>> commands = {{ABUNDIA_GRID_BIN, "check", dir + "/unit", dir + "/huge"},
                                                          {ABUNDIA_GRID_BIN, "compare", dir + "/small", dir + "/huge"},
                                                          {ABUNDIA_GRID_BIN, "compare", dir + "/huge", dir + "/small"}};
  for (const auto &argv : commands) {
    const pid_t pid = start_command(argv, dir + "/out", dir + "/err");
    ASSERT_GT(pid, 0);
    int status = 0;
    struct rusage usage {};
    ASSERT_EQ(wait4(pid, &status, 0, &usage), pid);
    ASSERT_TRUE(WIFEXITED(status)) << argv[1];
    EXPECT_EQ(WEXITSTATUS(status), 1) << argv[1] << ": " << slurp(dir + "/err");
    EXPECT_NE(slurp(dir + "/err").find("larger than any honest upload"), std::string::npos) << slurp(dir + "/err");
    EXPECT_LT(usage.ru_maxrss, 64 * 1024) << argv[1] << ": peak resident kilobytes";
  }
}

}  // namespace
