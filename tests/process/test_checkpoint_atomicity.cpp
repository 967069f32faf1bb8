// A checkpoint replaces "ckpt.txt" whole or not at all. The fault-point build
// is killed inside the write of a checkpoint: after each line of the
// temporary file, with the temporary file complete but not yet renamed, and
// right after the rename. Each time the checkpoint on disk must be either the
// previous one, byte for byte, or the complete new one, and a run started
// again in the same directory must end with the result of an uninterrupted
// run.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <string>
#include <vector>

#include "support/process.h"

namespace {

// A work unit of about 50,000 tested candidates whose prime-step counter
// stands 150,000 steps below a multiple of 400,000,000: the walk asks for a
// checkpoint once, a few slots deep, a fraction of a second in.
const char *const UNIT = "1000000000\n0\n100000000000000\n1\n0\n0\n399850000\n0\n1000000\n";

// The previous checkpoint: the work unit's own start state, saved as a
// checkpoint. Resuming adds one to the sector countdown and gives it back
// at the first new slot when the restored path holds no sector start, so
// the stored countdown is one above the work unit's.
const char *const PREVIOUS = "1000000000\n0\n100000000000000\n1\n0\n0\n399850000\n0\n1000001\n";

size_t lines(const std::string &s) { return static_cast<size_t>(std::count(s.begin(), s.end(), '\n')); }

struct Killed {
  std::string point;
  bool with_previous;
  std::string dir;
};

// Runs the fault-point build, which must die of SIGKILL at `point`.
Killed kill_at(const std::string &point, bool with_previous) {
  Killed k{point, with_previous, make_work_dir()};
  spit(k.dir + "/inp.txt", UNIT);
  if (with_previous) spit(k.dir + "/ckpt.txt", PREVIOUS);
  ProcessResult r =
      run_in_dir(ABUNDIA_KILL_POINTS_BIN, k.dir, "ABUNDIA_TEST_KILL=" + point + "; export ABUNDIA_TEST_KILL");
  EXPECT_EQ(r.signal, 9) << point << ": the fault point was never reached (status " << r.exit_status << ")";
  EXPECT_FALSE(exists(k.dir + "/result.txt")) << point;
  return k;
}

class CheckpointAtomicity : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string dir = make_work_dir();
    spit(dir + "/inp.txt", UNIT);
    ProcessResult r = run_in_dir(ABUNDIA_BIN, dir);
    ASSERT_EQ(r.exit_status, 0);
    reference_ = new std::string(slurp(dir + "/result.txt"));
  }
  static void TearDownTestSuite() { delete reference_; }
  static std::string *reference_;
};
std::string *CheckpointAtomicity::reference_ = nullptr;

TEST_F(CheckpointAtomicity, PreviousCheckpointAloneResumesToTheUninterruptedResult) {
  // The premise of the cases below: resuming from PREVIOUS is the same run.
  const std::string dir = make_work_dir();
  spit(dir + "/inp.txt", UNIT);
  spit(dir + "/ckpt.txt", PREVIOUS);
  ProcessResult r = run_in_dir(ABUNDIA_BIN, dir);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(slurp(dir + "/result.txt"), *reference_);
  EXPECT_FALSE(exists(dir + "/ckpt.txt.bad"));
}

TEST_F(CheckpointAtomicity, KillAnywhereInTheWriteLeavesAWholeCheckpointAndTheSameResult) {
  // The complete new checkpoint, as the temporary file holds it just before
  // the rename.
  Killed before = kill_at("before-rename", true);
  const std::string fresh = slurp(before.dir + "/ckpt.txt.tmp");
  ASSERT_GE(lines(fresh), 10u) << "a checkpoint a few slots deep has nine header lines and its slot lines";
  ASSERT_NE(fresh, PREVIOUS);
  EXPECT_EQ(slurp(before.dir + "/ckpt.txt"), PREVIOUS);

  // The other fault points, each in a directory of its own, all at once.
  std::vector<std::future<Killed>> kills;
  for (size_t k = 1; k <= lines(fresh); ++k)
    kills.push_back(std::async(std::launch::async, kill_at, "line:" + std::to_string(k), true));
  kills.push_back(std::async(std::launch::async, kill_at, "after-rename", true));
  // Killed inside the very first checkpoint: there is still no checkpoint.
  kills.push_back(std::async(std::launch::async, kill_at, "line:3", false));

  std::vector<Killed> killed;
  killed.push_back(before);
  for (auto &f : kills) {
    Killed c = f.get();
    if (!c.with_previous) {
      EXPECT_FALSE(exists(c.dir + "/ckpt.txt")) << c.point;
    } else if (c.point == "after-rename") {
      EXPECT_EQ(slurp(c.dir + "/ckpt.txt"), fresh);
      EXPECT_FALSE(exists(c.dir + "/ckpt.txt.tmp"));
    } else {
      // The previous checkpoint is untouched; the temporary file holds
      // exactly the first k lines of the new one, as the kill left it.
      const size_t k = std::stoul(c.point.substr(5));
      EXPECT_EQ(slurp(c.dir + "/ckpt.txt"), PREVIOUS) << c.point;
      const std::string partial = slurp(c.dir + "/ckpt.txt.tmp");
      EXPECT_EQ(lines(partial), k) << c.point;
      EXPECT_EQ(fresh.compare(0, partial.size(), partial), 0) << c.point;
    }
    killed.push_back(c);
  }

  // Start each again with the plain application, all at once.
  std::vector<std::future<ProcessResult>> runs;
  for (const Killed &c : killed) runs.push_back(std::async(std::launch::async, run_in_dir, ABUNDIA_BIN, c.dir, ""));
  for (size_t i = 0; i < killed.size(); ++i) {
    const Killed &c = killed[i];
    ProcessResult r = runs[i].get();
    EXPECT_EQ(r.exit_status, 0) << c.point;
    EXPECT_EQ(slurp(c.dir + "/result.txt"), *reference_) << c.point << (c.with_previous ? "" : " (no previous)");
    // A checkpoint taken for damaged is set aside and the unit walked from
    // its start, which gives the same result: make sure none was.
    EXPECT_FALSE(exists(c.dir + "/ckpt.txt.bad")) << c.point << ": " << slurp(c.dir + "/stderr.txt");
  }
}

}  // namespace
