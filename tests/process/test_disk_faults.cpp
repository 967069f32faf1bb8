// Disk and file faults met by a real run: a result that cannot be written, a
// findings file that cannot be appended to or read, a checkpoint that cannot
// be written. A run must never end with status 0 while its result is missing
// or short, and must never lose the checkpoint it already has.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/process.h"

namespace {

// The smallest odd abundant number is 945 = 3^3 * 5 * 7 (sigma 1920,
// abundance 30), so below 1000 the weirdness test sees exactly one candidate.
const char *const THOUSAND_UNIT = "1000\n0\n100000000000000\n1\n0\n0\n0\n0\n5\n";

// A work unit whose prime-step counter stands 150,000 steps below a multiple
// of 400,000,000, so that a build that always allows checkpoints writes one
// early in the walk, and the same work unit's start state as a checkpoint
// (countdown one higher: resuming adds one and gives it back at the first new
// slot when the restored path holds no sector start).
const char *const CHECKPOINTING_UNIT = "1000000000\n0\n100000000000000\n1\n0\n0\n399850000\n0\n1000000\n";
const char *const PREVIOUS = "1000000000\n0\n100000000000000\n1\n0\n0\n399850000\n0\n1000001\n";

std::string uninterrupted(const char *unit) {
  const std::string dir = make_work_dir();
  spit(dir + "/inp.txt", unit);
  ProcessResult r = run_in_dir(ABUNDIA_BIN, dir);
  EXPECT_EQ(r.exit_status, 0);
  return slurp(dir + "/result.txt");
}

ProcessResult run_with_finding(const std::string &dir) {
  return run_in_dir(ABUNDIA_KILL_POINTS_BIN, dir, "ABUNDIA_TEST_FINDING=1; export ABUNDIA_TEST_FINDING");
}

// A fault that ends the run: its status and its one message line. Whatever
// the result file holds then, the client does not return it as a success.
struct EndingFault {
  const char *name;
  bool finding;         // run the fault-point build, which records its first tested candidate as a finding
  const char *prepare;  // shell text run in the working directory before the run
  int status;           // shell status: 256 + the negative code passed to boinc_finish
  const char *message;  // the application's line in stderr.txt
};

void PrintTo(const EndingFault &f, std::ostream *os) { *os << f.name; }

class EndingFaults : public ::testing::TestWithParam<EndingFault> {};

TEST_P(EndingFaults, EndWithTheirStatusAndMessage) {
  const EndingFault &f = GetParam();
  const std::string dir = make_work_dir();
  spit(dir + "/inp.txt", THOUSAND_UNIT);
  ASSERT_EQ(std::system(("cd '" + dir + "' && " + f.prepare).c_str()), 0);
  ProcessResult r = f.finding ? run_with_finding(dir) : run_in_dir(ABUNDIA_BIN, dir);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_status, f.status);
  const std::string err = slurp(dir + "/stderr.txt");
  EXPECT_EQ(own_lines(err), std::string(f.message) + "\n") << err;
  EXPECT_EQ(err.find("called boinc_finish(0)"), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(
    Table, EndingFaults,
    ::testing::Values(
        // The client's soft link names a file that cannot be created.
        EndingFault{"result_in_missing_directory", false,
                    "echo '<soft_link>missing-dir/result.txt</soft_link>' > result.txt", 256 - 108,
                    "can't open result.txt (missing-dir/result.txt) for writing: No such file or directory"},
        // A finding cannot be lost: the run ends when it cannot be recorded.
        EndingFault{"findings_file_is_a_directory", true, "mkdir err.txt", 256 - 108,
                    "can't open err.txt for appending: Is a directory"},
        EndingFault{"findings_file_on_a_full_disk", true, "ln -s /dev/full err.txt", 256 - 105,
                    "can't write a finding to err.txt: No space left on device"},
        // Without a finding the findings file is only read, for the result's
        // tail; a tail that cannot be read is a result that cannot be made.
        EndingFault{"findings_file_unreadable", false, "mkdir err.txt", 256 - 104,
                    "can't read err.txt: Is a directory"}),
    [](const ::testing::TestParamInfo<EndingFault> &i) { return std::string(i.param.name); });

TEST(FindingFaults, ForcedFindingReachesTheResultWhenTheFileIsFine) {
  // The control for the cases above: the fault-point build's finding is the
  // one candidate below 1000 that the weirdness test sees, and it is written.
  const std::string dir = make_work_dir();
  spit(dir + "/inp.txt", THOUSAND_UNIT);
  ProcessResult r = run_with_finding(dir);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(slurp(dir + "/err.txt"), "945 is WEIRD ODD!!!\n");
  const std::string result = slurp(dir + "/result.txt");
  const std::string tail = "945 is WEIRD ODD!!!\n\n";
  ASSERT_GE(result.size(), tail.size());
  EXPECT_EQ(result.substr(result.size() - tail.size()), tail) << result;
}

TEST(ResultFaults, ResultOnAFullDiskKeepsTheCheckpointAndTheNextRunCompletes) {
  const std::string reference = uninterrupted(CHECKPOINTING_UNIT);
  const std::string dir = make_work_dir();
  spit(dir + "/inp.txt", CHECKPOINTING_UNIT);
  spit(dir + "/result.txt", "<soft_link>/dev/full</soft_link>\n");
  ProcessResult r = run_in_dir(ABUNDIA_CHECKPOINT_ALWAYS_BIN, dir);
  EXPECT_EQ(r.exit_status, 256 - 105);  // ERR_FWRITE
  EXPECT_EQ(own_lines(slurp(dir + "/stderr.txt")), "can't write result.txt (/dev/full): No space left on device\n");
  // The walk's checkpoint is still there; once the disk has room the task
  // resumes from it and completes with the uninterrupted result.
  const std::string checkpoint = slurp(dir + "/ckpt.txt");
  ASSERT_FALSE(checkpoint.empty());
  spit(dir + "/result.txt", "");
  r = run_in_dir(ABUNDIA_BIN, dir);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(slurp(dir + "/result.txt"), reference);
  EXPECT_FALSE(exists(dir + "/ckpt.txt.bad"));
}

// A checkpoint that cannot be written is not the end of the run: one message,
// the previous checkpoint kept, the walk goes on to the same result.
struct CheckpointFault {
  const char *name;
  const char *prepare;
  const char *reason;
};

void PrintTo(const CheckpointFault &f, std::ostream *os) { *os << f.name; }

class CheckpointFaults : public ::testing::TestWithParam<CheckpointFault> {
 protected:
  static void SetUpTestSuite() { reference_ = new std::string(uninterrupted(CHECKPOINTING_UNIT)); }
  static void TearDownTestSuite() { delete reference_; }
  static std::string *reference_;
};
std::string *CheckpointFaults::reference_ = nullptr;

TEST_P(CheckpointFaults, KeepThePreviousCheckpointAndTheRunGoesOn) {
  const CheckpointFault &f = GetParam();
  const std::string dir = make_work_dir();
  spit(dir + "/inp.txt", CHECKPOINTING_UNIT);
  spit(dir + "/ckpt.txt", PREVIOUS);
  ASSERT_EQ(std::system(("cd '" + dir + "' && " + f.prepare).c_str()), 0);
  ProcessResult r = run_in_dir(ABUNDIA_CHECKPOINT_ALWAYS_BIN, dir);
  EXPECT_EQ(r.exit_status, 0);
  // The one failure line (the run may also note that it resumed).
  const std::string own = own_lines(slurp(dir + "/stderr.txt"));
  const std::string line =
      std::string("can't write checkpoint ckpt.txt: ") + f.reason + "; the previous checkpoint is kept\n";
  EXPECT_NE(own.find(line), std::string::npos) << own;
  EXPECT_EQ(own.find("can't"), own.rfind("can't")) << own;
  EXPECT_EQ(slurp(dir + "/ckpt.txt"), PREVIOUS);
  EXPECT_EQ(slurp(dir + "/result.txt"), *reference_);
}

INSTANTIATE_TEST_SUITE_P(Table, CheckpointFaults,
                         ::testing::Values(
                             // A directory in the way; it holds a file so that it cannot be removed.
                             CheckpointFault{"temporary_file_is_a_directory",
                                             "mkdir ckpt.txt.tmp && touch ckpt.txt.tmp/x", "Is a directory"},
                             CheckpointFault{"disk_full", "ln -s /dev/full ckpt.txt.tmp", "No space left on device"}),
                         [](const ::testing::TestParamInfo<CheckpointFault> &i) { return std::string(i.param.name); });

}  // namespace
