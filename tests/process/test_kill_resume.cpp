// A run killed outright at random moments after it has written a
// checkpoint, and started again in the same directory each time as the grid
// client would, must write the same result as a run that was never
// interrupted.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/process.h"

namespace {

using Clock = std::chrono::steady_clock;

pid_t start_in_dir(const std::string &binary, const std::string &dir) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      dup2(devnull, 0);
      dup2(devnull, 1);
    }
    if (chdir(dir.c_str()) != 0) _exit(126);
    execl(binary.c_str(), binary.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  return pid;
}

// Waits up to `limit` for the process to end by itself; true if it did.
bool ended_within(pid_t pid, std::chrono::milliseconds limit, int &status) {
  const auto until = Clock::now() + limit;
  for (;;) {
    if (waitpid(pid, &status, WNOHANG) == pid) return true;
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The state part of a result: the nine header lines and the slot lines.
std::string state_part(const std::string &result) {
  std::istringstream in(result);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  if (lines.size() < 9) return result;
  const size_t slots = std::stoul(lines[3]) - 1;
  std::string s;
  for (size_t k = 0; k < 9 + slots && k < lines.size(); ++k) s += lines[k] + "\n";
  return s;
}

TEST(KillResume, KilledAndRestartedRunWritesTheResultOfAnUninterruptedRun) {
  // Work unit 10^14 (excess_bound 1000) from the path 3 * 5: twenty sectors
  // of a few seconds' walk in all. Its primepoint lies 1,000,000 prime steps
  // below a multiple of 400,000,000, so the one checkpoint of the run comes
  // about a quarter of the way in; every restart resumes from it.
  const std::string unit = "100000000000000\n0\n1000\n3\n0\n0\n399000000\n0\n20\n1 1 3\n2 1 5\n";

  const std::string whole_dir = make_work_dir();
  spit(whole_dir + "/inp.txt", unit);
  const auto t0 = Clock::now();
  const ProcessResult whole = run_in_dir(ABUNDIA_CHECKPOINT_ALWAYS_BIN, whole_dir);
  const auto whole_time = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0);
  ASSERT_EQ(whole.exit_status, 0);
  ASSERT_TRUE(exists(whole_dir + "/ckpt.txt"));
  const std::string expected = slurp(whole_dir + "/result.txt");
  ASSERT_FALSE(expected.empty());

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE(::testing::Message() << "seed " << seed);
  std::mt19937 rng(seed);
  // The walk itself takes the run's time less the two seconds the client
  // library waits in boinc_finish; kill within the first half of it.
  const long walk_ms = std::max<long>(200, whole_time.count() - 2000);
  std::uniform_int_distribution<long> delay(0, walk_ms / 2);

  const std::string dir = make_work_dir();
  spit(dir + "/inp.txt", unit);
  int kills = 0;
  bool finished = false;
  for (int attempt = 0; attempt < 4 && !finished; ++attempt) {
    const pid_t pid = start_in_dir(ABUNDIA_CHECKPOINT_ALWAYS_BIN, dir);
    ASSERT_GT(pid, 0);
    int status = 0;
    // Wait for the first checkpoint (already there after the first kill).
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!exists(dir + "/ckpt.txt") && Clock::now() < deadline) {
      if (waitpid(pid, &status, WNOHANG) == pid) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (ended_within(pid, std::chrono::milliseconds(delay(rng)), status)) {
      finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
      ASSERT_TRUE(finished) << "run ended with status " << status;
      break;
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    ++kills;
  }
  if (!finished) {
    const ProcessResult last = run_in_dir(ABUNDIA_CHECKPOINT_ALWAYS_BIN, dir);
    ASSERT_EQ(last.exit_status, 0);
  }
  EXPECT_GE(kills, 1);
  const std::string got = slurp(dir + "/result.txt");
  EXPECT_EQ(state_part(got), state_part(expected));
  // Neither run found anything, so the tails are the completion marks.
  if (!exists(dir + "/err.txt") && !exists(whole_dir + "/err.txt")) {
    EXPECT_EQ(got, expected);
  }
}

}  // namespace
