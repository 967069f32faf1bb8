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

// The trail of a run killed after its checkpoint holds the stretch walked
// again after the restart twice, line for line as first written: read with
// each line once, it is the trail of the run that was never interrupted.
TEST(KillResume, RunKilledAfterItsCheckpointWritesTheWalkedAgainStretchOfItsTrailIdentically) {
  // Work unit 10^21 from the path 3*5*7*11*389*30011, five sectors. Its
  // primepoint lies 500,000 steps below a multiple of 400,000,000: the first
  // resume point, where the divisor work passes 10^9, is also where the prime
  // steps pass their period and the checkpoint is written. A second point
  // follows at 1.2 * 10^9, then the end.
  const std::string unit =
      "1000000000000000000000\n0\n100000000000000\n7\n10596394\n947314943\n399500000\n128959461\n5\n"
      "1 1 3\n2 1 5\n3 1 7\n4 1 11\n76 1 389\n3245 1 30011\n";

  const std::string whole_dir = make_work_dir();
  spit(whole_dir + "/inp.txt", unit);
  ASSERT_EQ(run_in_dir(ABUNDIA_CHECKPOINT_ALWAYS_BIN, whole_dir).exit_status, 0);
  const std::vector<std::string> whole = lines_of(slurp(whole_dir + "/trail.txt"));
  ASSERT_EQ(whole.size(), 4u) << "the unit, two resume points and the end";
  EXPECT_EQ(whole[0][0], 'u');
  EXPECT_EQ(whole[1][0], 'p');
  EXPECT_EQ(whole[3][0], 'e');

  // Killed as it opens the trail for the end, after the second point.
  const std::string dir = make_work_dir();
  spit(dir + "/inp.txt", unit);
  const ProcessResult killed =
      run_in_dir(ABUNDIA_KILL_POINTS_BIN, dir, "ABUNDIA_TEST_KILL=trail:3; export ABUNDIA_TEST_KILL");
  ASSERT_EQ(killed.signal, 9);
  ASSERT_FALSE(exists(dir + "/result.txt"));
  ASSERT_EQ(lines_of(slurp(dir + "/ckpt.txt"))[6], "400481721") << "the checkpoint of the first point";

  ASSERT_EQ(run_in_dir(ABUNDIA_CHECKPOINT_ALWAYS_BIN, dir).exit_status, 0);
  EXPECT_EQ(slurp(dir + "/result.txt"), slurp(whole_dir + "/result.txt"));
  const std::vector<std::string> written = lines_of(slurp(dir + "/trail.txt"));
  EXPECT_EQ(written, (std::vector<std::string>{whole[0], whole[1], whole[2], whole[2], whole[3]}));
}

}  // namespace
