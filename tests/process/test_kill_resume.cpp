// A run killed outright right after it has put a checkpoint in place, and
// started again in the same directory as the grid client would, must resume
// from that checkpoint and write the same result as a run that was never
// interrupted. The kill comes at a fixed point of the run (the fault-point
// build's "after-rename"), so the test neither depends on the machine's
// speed nor needs a seed to be replayed.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/process.h"

namespace {

std::vector<std::string> lines_of(const std::string &text) {
  std::istringstream in(text);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

TEST(KillResume, RunKilledAfterItsCheckpointResumesAndWritesTheUninterruptedResult) {
  // Work unit 10^14 (abundance bound 1000) from the path 3 * 5: twenty sectors.
  // Its primepoint lies 1,000,000 prime steps below a multiple of
  // 400,000,000, so the first checkpoint comes about a quarter of the way in,
  // inside the walk.
  const std::string unit = "100000000000000\n0\n1000\n3\n0\n0\n399000000\n0\n20\n1 1 3\n2 1 5\n";

  const std::string whole_dir = make_work_dir();
  spit(whole_dir + "/inp.txt", unit);
  const ProcessResult whole = run_in_dir(ABUNDIA_CHECKPOINT_ALWAYS_BIN, whole_dir);
  ASSERT_EQ(whole.exit_status, 0);
  const std::string expected = slurp(whole_dir + "/result.txt");
  ASSERT_FALSE(expected.empty());

  const std::string dir = make_work_dir();
  spit(dir + "/inp.txt", unit);
  const ProcessResult killed =
      run_in_dir(ABUNDIA_KILL_POINTS_BIN, dir, "ABUNDIA_TEST_KILL=after-rename; export ABUNDIA_TEST_KILL");
  ASSERT_EQ(killed.signal, 9) << "the fault-point build must die at the first checkpoint";
  ASSERT_FALSE(exists(dir + "/result.txt"));
  const std::vector<std::string> ckpt = lines_of(slurp(dir + "/ckpt.txt"));
  ASSERT_GE(ckpt.size(), 9u) << "the checkpoint is in place";

  const ProcessResult resumed = run_in_dir(ABUNDIA_CHECKPOINT_ALWAYS_BIN, dir);
  ASSERT_EQ(resumed.exit_status, 0);
  const std::string said = own_lines(slurp(dir + "/stderr.txt"));
  EXPECT_NE(said.find("resuming from ckpt.txt: " + ckpt[3] + " slots, sector countdown " + ckpt[8] + "\n"),
            std::string::npos)
      << said;
  EXPECT_FALSE(exists(dir + "/ckpt.txt.bad")) << "the checkpoint was read, not set aside";
  EXPECT_EQ(slurp(dir + "/result.txt"), expected);
}

}  // namespace
