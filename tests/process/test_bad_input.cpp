// Damaged work-unit files under the real client library: the exit status
// the client sees and the message in the task's standard error file.
#include <cstdlib>

#include <gtest/gtest.h>

#include "support/process.h"

namespace {

// The line of `text` that starts with `start`, or "" when there is none.
std::string line_starting(const std::string &text, const std::string &start) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (text.compare(at, start.size(), start) == 0) return text.substr(at, end - at);
    at = end + 1;
  }
  return "";
}

TEST(BadInput, MalformedWorkUnitEndsWithErrBadFormatAndNoResult) {
  const std::string dir = make_work_dir();
  spit(dir + "/inp.txt", "1000\n0\n100000000000000\n200\n0\n0\n0\n0\n5\n");
  ProcessResult r = run_in_dir(ABUNDIA_BIN, dir);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_status, 130);  // ERR_BAD_FORMAT (-126) as an exit code
  EXPECT_EQ(r.stdout_text, "");
  EXPECT_FALSE(exists(dir + "/result.txt"));
  EXPECT_FALSE(exists(dir + "/ckpt.txt"));
  EXPECT_FALSE(exists(dir + "/err.txt"));
  // The client library sends standard error to the task's stderr.txt.
  EXPECT_NE(line_starting(slurp(dir + "/stderr.txt"), "inp.txt: line 4: "), "") << slurp(dir + "/stderr.txt");
}

TEST(BadInput, DamagedCheckpointIsSetAsideAndTheWorkUnitRunFromItsStart) {
  const std::string dir = make_work_dir();
  spit(dir + "/inp.txt", "1000\n0\n100000000000000\n1\n0\n0\n0\n0\n5\n");
  const std::string damaged = "1000\n0\n100000000000000\n3\n0\n0\n0\n0\n5\n1 3 3\n2 1";
  spit(dir + "/ckpt.txt", damaged);
  ProcessResult r = run_in_dir(ABUNDIA_BIN, dir);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(slurp(dir + "/result.txt"), "1000\n0\n100000000000000\n1\n1\n9\n146\n2\n6\nt\n");
  EXPECT_FALSE(exists(dir + "/ckpt.txt"));
  EXPECT_EQ(slurp(dir + "/ckpt.txt.bad"), damaged);
  EXPECT_NE(line_starting(slurp(dir + "/stderr.txt"), "ckpt.txt: line 11: "), "") << slurp(dir + "/stderr.txt");
}

}  // namespace
