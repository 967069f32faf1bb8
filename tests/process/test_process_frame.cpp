// Process-level tests of the application binary: how a run ends when its
// result cannot be written or its tables cannot be allocated. Each run costs
// about 2 s (boinc_finish sleeps), so these are few.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "support/process.h"

namespace {

const char *const THOUSAND_UNIT = "1000\n0\n100000000000000\n1\n0\n0\n0\n0\n5\n";

TEST(ProcessFrame, ResultThatCannotBeWrittenDoesNotEndWithStatusZero) {
  const std::string dir = make_work_dir();
  spit(dir + "/inp.txt", THOUSAND_UNIT);
  spit(dir + "/result.txt", "<soft_link>/dev/full</soft_link>\n");
  ProcessResult r = run_in_dir(ABUNDIA_BIN, dir);
  EXPECT_EQ(r.signal, 0);
  EXPECT_NE(r.exit_status, 0);
  EXPECT_EQ(r.exit_status, 256 - 105);  // boinc_finish(ERR_FWRITE)
  EXPECT_EQ(r.stdout_text, "");
  const std::string err = slurp(dir + "/stderr.txt");
  EXPECT_NE(err.find("called boinc_finish(-105)"), std::string::npos) << err;
  EXPECT_EQ(err.find("called boinc_finish(0)"), std::string::npos) << err;
  const std::string own = own_lines(err);
  EXPECT_EQ(std::count(own.begin(), own.end(), '\n'), 1) << err;  // exactly one line of ours
  EXPECT_NE(own.find("/dev/full"), std::string::npos) << err;
  EXPECT_EQ(slurp(dir + "/result.txt"), "<soft_link>/dev/full</soft_link>\n");
}

TEST(ProcessFrame, TablesThatCannotBeAllocatedEndWithErrMalloc) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any small ulimit -v allows";
#endif
  // The process itself starts within about 8 MB of address space here, while
  // the 40 MB prime table does not fit in 30 MB: only the tables fail.
  const std::string dir = make_work_dir();
  spit(dir + "/inp.txt", THOUSAND_UNIT);
  ProcessResult r = run_in_dir(ABUNDIA_BIN, dir, "ulimit -v 30000");
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_status, 256 - 101);  // boinc_finish(ERR_MALLOC), shell status 155
  EXPECT_EQ(r.stdout_text, "");
  const std::string err = slurp(dir + "/stderr.txt");
  EXPECT_NE(err.find("called boinc_finish(-101)"), std::string::npos) << err;
  const std::string own = own_lines(err);
  EXPECT_EQ(std::count(own.begin(), own.end(), '\n'), 1) << err;
  EXPECT_NE(own.find("allocate"), std::string::npos) << err;
  EXPECT_FALSE(exists(dir + "/result.txt"));
  EXPECT_FALSE(exists(dir + "/ckpt.txt"));
  EXPECT_FALSE(exists(dir + "/err.txt"));
}

}  // namespace
