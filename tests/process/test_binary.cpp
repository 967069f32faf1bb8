// Process-level tests of the application binary under the real client
// library in standalone mode.
#include <gtest/gtest.h>

#include "support/process.h"

namespace {

TEST(Binary, RunsTheThousandWorkUnitToItsResult) {
  const std::string dir = make_work_dir();
  spit(dir + "/inp.txt", "1000\n0\n100000000000000\n1\n0\n0\n0\n0\n5\n");
  ProcessResult r = run_in_dir(ABUNDIA_BIN, dir);
  EXPECT_EQ(r.exit_status, 0);
  // The fifth line, p_cnt, is 1 because 945 is the one candidate tested below 1000. The countdown
  // ends at 6, not 0, so without a findings file the tail is "t".
  EXPECT_EQ(slurp(dir + "/result.txt"), "1000\n0\n100000000000000\n1\n1\n9\n146\n2\n6\nt\n");
}

TEST(Binary, UnresolvableInputPrintsTheMessageAndWritesNothing) {
  const std::string dir = make_work_dir();
  spit(dir + "/inp.txt", "1000\n0\n100000000000000\n1\n0\n0\n0\n0\n5\n");
  ProcessResult r = run_in_dir(ABUNDIA_RESOLVE_FAILS_BIN, dir);
  EXPECT_EQ(r.stdout_text, "can't resolve filename");
  // An exit status keeps only the low 8 bits, so -1 arrives as 255.
  EXPECT_EQ(r.exit_status, 255);  // boinc_finish(-1)
  EXPECT_FALSE(exists(dir + "/result.txt"));
  EXPECT_FALSE(exists(dir + "/ckpt.txt"));
  EXPECT_FALSE(exists(dir + "/err.txt"));
}

}  // namespace
