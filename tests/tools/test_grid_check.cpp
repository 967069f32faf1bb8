// abundia-grid check: a result against its work unit, as the grid's
// validator checks every result before comparing (0 valid, 1 invalid, 3 ask
// again later), and the same with the unit found from the result's name.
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

// Paths are compared slot by slot with the unit's start 1 1 3/2 1 5: going on to 3 3 7 or raising
// the second slot to 2 2 5 is later and valid, while the bare prefix 1 1 3 counts as earlier. The
// countdown may be at most 2 + 1, so 4 fails. Mark c needs a countdown of 0, mark t one above 0.
// The lambda turns each case's name into the test's name, so names must be unique and made of
// letters, digits or underscores.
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
        Case{"MalformedResult", UNIT, "1000000000000\n0\n", 1, "result: line 3: missing abundance bound"},
        Case{"NoWorkUnit", "1000000000000\nzero\n", result(COUNTERS + "2\n", "t\n", "1"), 1,
             "unit: not a work unit: line 2"}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

TEST(CheckUnreadable, AMissingFileAsksToRetry) {
  const std::string dir = make_work_dir();
  spit(dir + "/unit", UNIT);
  spit(dir + "/result", result(COUNTERS + "2\n", "t\n", "1"));
  // Each round replaces one of the two paths with a missing file and keeps the other well-formed,
  // so the missing file alone decides the status.
  for (const auto &pair : {std::make_pair(dir + "/unit", dir + "/gone"), std::make_pair(dir + "/gone", dir + "/result")}) {
    const CommandResult r = run_command({ABUNDIA_GRID_BIN, "check", pair.first, pair.second});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find(dir + "/gone: can't read"), std::string::npos) << r.err;
  }
}

// The validator passes only the output file's path; the grid names it
// UNIT_N_rRANDOM_I, so the unit is found by that name in the unit
// directories.
TEST(CheckByName, FindsTheUnitFromTheOutputFileName) {
  const std::string dir = make_work_dir();
  spit(dir + "/abundia_000003", UNIT);
  spit(dir + "/other_000001", "1000000000000\n0\n100000000000000\n3\n0\n0\n0\n0\n2\n1 1 3\n2 2 5\n");
  // This result and the next have the same text, so their verdicts can differ only through the
  // unit found by name: the path 1 1 3/2 1 5/3 3 7 lies after the start 1 1 3/2 1 5 of
  // abundia_000003 but before the start 1 1 3/2 2 5 of other_000001.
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
    // The first directory does not exist, so the search has to go on to the second one instead of
    // giving up there.
    const CommandResult r = run_command({ABUNDIA_GRID_BIN, "check", "--units", dir + "/nowhere", "--units", dir,
                                         dir + "/" + c.file});
    EXPECT_EQ(r.status, c.status) << c.file << ": " << r.err;
    if (c.status != 0) {
      EXPECT_NE(r.err.find(c.message), std::string::npos) << c.file << ": " << r.err;
    }
  }
}

}  // namespace
