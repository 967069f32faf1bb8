// The policy at the entry of every call at depth 3 or more: sector starts
// and the countdown, the two remainders, the work caps, the checkpoint
// question and the progress report, and the two early stops.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "app/entry_policy.h"
#include "app/final_report.h"
#include "app/startup.h"
#include "search/slot_values.h"
#include "search/walk.h"
#include "state/search_state.h"
#include "support/fixture.h"

namespace {

class EntryPolicy : public AbundiaTest {};

// The worker's entry policy at an entry of depth d, with the sector test of
// the slot values rebuilt from the path.
WalkStep enter(unsigned d) {
  ProgressReporter progress;
  return worker_entry_policy(S, is_sector_start(SlotValues(S), d), &progress);
}

std::string inp(const std::string &upper, const std::string &slotptr, const std::string &workpoint,
                const std::string &primepoint, const std::string &countdown, const std::string &slots = "") {
  return upper + "\n0\n100000000000000\n" + slotptr + "\n0\n" + workpoint + "\n" + primepoint + "\n0\n" + countdown +
         "\n" + slots;
}

// ---------------------------------------------------------------------------
// Sector starts. With the default abundance bound every factor bound up to
// 10^13 is the following prime less 1, so a call at depth d starts a sector
// when upperbound / n(d-1) <= 10^10 (p'-1)^2 while upperbound / n(d-2) >
// 10^10 (p''-1)^2. At 480000000003 the level above the second slot holds
// only when slot 1 is 3 alone (160000000001 > 10^10 * 4^2), and the room
// below any second slot is at most 160000000001 / 5 < 10^10 * 6^2: every
// call at depth 3 under 3^1 starts a sector, and no other call does. At
// 480000000002, 160000000000 is not above 10^10 * 4^2 and no call ever does.

struct StopCase {
  const char *name;
  std::string input;
  std::string result;
  int questions;  // checkpoint questions, each answered with a checkpoint
};

TEST_F(EntryPolicy, SectorAndWorkLimitStopsWriteTheStateWhereTheRunStopped) {
  const std::vector<StopCase> cases{
      // A stored countdown of 0: start-up makes it 1, and the first sector
      // start, the first call at depth 3 (slots 3 and 5, one prime step for
      // the prime after each), stops the run before it visits anything there.
      {"countdown 0, first entry starts a sector", inp("480000000003", "1", "0", "0", "0"),
       "480000000003\n0\n100000000000000\n3\n0\n0\n2\n0\n0\n1 1 3\n2 1 5\nc\n", 0},
      // The sector test comes first: at the same entry the prime counter has
      // also passed its cap, but the stop is the sector stop.
      {"sector stop before the cap", inp("480000000003", "1", "0", "39999999999", "0"),
       "480000000003\n0\n100000000000000\n3\n0\n0\n40000000001\n0\n0\n1 1 3\n2 1 5\nc\n", 0},
      // One below, the same entry starts no sector; only the cap stops it.
      {"no sector, cap stop", inp("480000000002", "1", "0", "39999999999", "0"),
       "480000000002\n0\n100000000000000\n3\n0\n0\n40000000001\n0\n1\n1 1 3\n2 1 5\nt\n", 0},
      // The room below 3 * 5 equal to 10^10 * 6^2 (360000000000 = 5400000000000
      // / 15) is within the limit: a sector start, and the sector stop.
      {"room at the sector limit", inp("5400000000000", "1", "0", "39999999999", "0"),
       "5400000000000\n0\n100000000000000\n3\n0\n0\n40000000001\n0\n0\n1 1 3\n2 1 5\nc\n", 0},
      // A unit without any sector start ends by exhausting the walk.
      {"countdown 0, no sector", inp("1000", "1", "0", "0", "0"), "1000\n0\n100000000000000\n1\n1\n9\n146\n2\n1\nt\n",
       0},
      // Restored path: the resume descent meets the sector start of its
      // restored path at depth 3 and, with nothing left, stops there,
      // writing the whole restored path (slotptr 4) and the rebuild's steps.
      {"stop inside the resume descent", inp("480000000003", "4", "0", "0", "0", "1 1 3\n2 10 5\n3 1 7\n"),
       "480000000003\n0\n100000000000000\n4\n0\n0\n3\n0\n0\n1 1 3\n2 10 5\n3 1 7\nc\n", 0},
      // The prime counter reaches 40000000000 exactly at the first entry:
      // not above the cap, so the walk goes on to its end (146 steps).
      {"prime counter at the cap", inp("1000", "1", "0", "39999999998", "5"),
       "1000\n0\n100000000000000\n1\n1\n9\n40000000144\n2\n6\nt\n", 1},
      // Above it at the first entry at depth 3: a work-limit stop, mark t.
      {"prime counter above the cap", inp("1000", "1", "0", "39999999999", "5"),
       "1000\n0\n100000000000000\n3\n0\n0\n40000000001\n0\n6\n1 1 3\n2 1 5\nt\n", 0},
      // 945 adds 9 to workpoint: from 39999999991 to exactly the cap.
      {"work counter at the cap", inp("1000", "1", "39999999991", "0", "5"),
       "1000\n0\n100000000000000\n1\n1\n40000000000\n146\n2\n6\nt\n", 0},
  };
  for (const StopCase &c : cases) {
    SCOPED_TRACE(c.name);
    CaseDir dir(c.name);
    client_double::time_to_checkpoint = [] { return 1; };
    write_file("inp.txt", c.input);
    EXPECT_EQ(run_entry_sequence(), 0);
    EXPECT_EQ(read_file("result.txt"), c.result);
    // A stop writes no checkpoint, and a stop by the caps comes before the
    // question even when the prime remainder passed at the same entry.
    EXPECT_EQ(client_double::checkpoint_questions, c.questions);
    EXPECT_EQ(file_exists("ckpt.txt"), c.questions > 0);
  }
}

TEST_F(EntryPolicy, WorkLimitStopComesAtTheFirstEntryAfterTheRemainderPassed) {
  // From 39999999992 the test of 945 takes workpoint to 40000000001. The
  // next call at depth 3 comes after the rest of slot 1 = 3 (3^3*5^2 ...,
  // 3^4*5 ..., 3^6), when slot 1 has advanced to 5 and slot 2 opened at 7.
  client_double::time_to_checkpoint = [] { return 1; };
  write_file("inp.txt", inp("1000", "1", "39999999992", "0", "5"));
  EXPECT_EQ(run_entry_sequence(), 0);
  std::vector<std::string> r = lines_of(read_file("result.txt"));
  ASSERT_EQ(r.size(), 12u);
  r[6] = "-";  // the prime steps up to there are not what this is about
  EXPECT_EQ(r, (std::vector<std::string>{"1000", "0", "100000000000000", "3", "1", "40000000001", "-", "2", "6",
                                         "2 1 5", "3 1 7", "t"}));
  // Only the work remainder passed its period: no checkpoint question, and
  // the only progress report is the final one.
  EXPECT_EQ(client_double::checkpoint_questions, 0);
  EXPECT_EQ(client_double::fraction_reports, 1);
  EXPECT_FALSE(file_exists("ckpt.txt"));
}

TEST_F(EntryPolicy, CountdownWalksThatManySectorsFromAStoredPath) {
  // Under 3^1 at 480000000003 every call at depth 3 is a sector start (see
  // above). From the stored path 3 * 5^10 they come as 3 * 5^11, ...,
  // 3 * 5^14 (3 * 5^15 leaves room 5 < 7 and opens no third slot), then
  // 3 * 7. The descent counts the restored start itself, so a countdown of
  // N walks the sectors of 5^10 .. 5^(10+N-1) and stops at the next.
  const std::vector<std::pair<int, std::string>> cases{
      {1, "1 1 3\n2 11 5\n"}, {2, "1 1 3\n2 12 5\n"}, {4, "1 1 3\n2 14 5\n"}, {5, "1 1 3\n3 1 7\n"}};
  for (const auto &[countdown, stop_path] : cases) {
    SCOPED_TRACE(countdown);
    CaseDir dir("countdown " + std::to_string(countdown));
    write_file("inp.txt", inp("480000000003", "3", "0", "0", std::to_string(countdown), "1 1 3\n2 10 5\n"));
    EXPECT_EQ(run_entry_sequence(), 0);
    const std::vector<std::string> r = lines_of(read_file("result.txt"));
    ASSERT_GE(r.size(), 12u);
    EXPECT_EQ(std::vector<std::string>(r.begin(), r.begin() + 4),
              (std::vector<std::string>{"480000000003", "0", "100000000000000", "3"}));
    EXPECT_EQ(r[8], "0");
    EXPECT_EQ(r[9] + "\n" + r[10] + "\n", stop_path);
    EXPECT_EQ(r[11], "c");
  }
}

// ---------------------------------------------------------------------------
// Remainders, caps and the checkpoint question, at one entry.

struct RemainderCase {
  uint64_t wp_res, pp_res;
  uint64_t want_wp_res, want_pp_res;
  int questions;  // also the number of progress reports
};

// A consistent state at the entry of the call at depth 3 under 3 * 5 in the
// work unit of 1000: no sector start there.
void enter_at_3_5(uint64_t wp, uint64_t pp) {
  prepare_state();
  mpz_set_ui(S.upperbound, 1000);
  S.slotptr = 3;
  S.ordinal[1] = 1, S.exponent[1] = 1, S.prime[1] = 3;
  S.ordinal[2] = 2, S.exponent[2] = 1, S.prime[2] = 5;
  S.next_prime[1] = 5, S.next_prime[2] = 7;
  S.workpoint.total = 2000000000 + wp;
  S.workpoint.since_policy = wp;
  S.primepoint.total = 10000000000 + pp;
  S.primepoint.since_policy = pp;
  S.p_cnt = 7;
  S.checksum = 11;
  S.inp_sec_num = 10;
  S.sec_num = 4;
}

TEST_F(EntryPolicy, RemaindersAreReducedAndOnlyThePrimeRemainderAsksForACheckpoint) {
  const std::vector<RemainderCase> cases{
      {199999999, 399999999, 199999999, 399999999, 0},
      {200000000, 399999999, 0, 399999999, 0},
      {600000007, 5, 7, 5, 0},  // several periods at once
      {5, 400000000, 5, 0, 1},
      {5, 1200000005, 5, 5, 1},
      {200000001, 400000002, 1, 2, 1},
  };
  for (const RemainderCase &c : cases) {
    for (int allow : {0, 1}) {
      SCOPED_TRACE(::testing::Message() << "wp_res " << c.wp_res << " pp_res " << c.pp_res << " allow " << allow);
      CaseDir dir(std::to_string(c.wp_res) + " " + std::to_string(c.pp_res) + " " + std::to_string(allow));
      client_double::time_to_checkpoint = [allow] { return allow; };
      enter_at_3_5(c.wp_res, c.pp_res);
      const uint64_t wp = S.workpoint.total, pp = S.primepoint.total;
      EXPECT_EQ(enter(3), WalkStep::Go);
      EXPECT_EQ(S.workpoint.since_policy, c.want_wp_res);
      EXPECT_EQ(S.primepoint.since_policy, c.want_pp_res);
      EXPECT_EQ(S.workpoint.total, wp);
      EXPECT_EQ(S.primepoint.total, pp);
      EXPECT_EQ(S.sec_num, 4u);
      EXPECT_EQ(client_double::checkpoint_questions, c.questions);
      EXPECT_EQ(client_double::fraction_reports, c.questions);
      if (c.questions) {
        EXPECT_DOUBLE_EQ(client_double::last_fraction, 0.6);  // 1 - 4/10 beats 0.05 and 0.25
      }
      const bool written = c.questions && allow;
      EXPECT_EQ(client_double::checkpoints_completed, written ? 1 : 0);
      EXPECT_EQ(file_exists("ckpt.txt"), written);
      if (written) {
        // The state at the entry, slots 1..slotptr-1, no findings tail.
        EXPECT_EQ(read_file("ckpt.txt"), "1000\n0\n100000000000000\n3\n7\n" + std::to_string(wp) + "\n" +
                                             std::to_string(pp) + "\n11\n4\n1 1 3\n2 1 5\n");
      }
      EXPECT_FALSE(file_exists("ckpt.txt.tmp"));
    }
  }
}

TEST_F(EntryPolicy, CapsAreTestedOnlyWhenARemainderPassedItsPeriod) {
  struct CapCase {
    uint64_t workpoint, primepoint, wp_res, pp_res;
    bool stops;
  };
  const std::vector<CapCase> cases{
      {40000000000, 0, 200000000, 0, false},
      {40000000001, 0, 200000001, 0, true},
      {0, 40000000001, 0, 400000001, true},
      {40000000001, 0, 1, 5, false},  // above the cap, but neither remainder passed
  };
  for (const CapCase &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.workpoint << " " << c.primepoint);
    CaseDir dir(std::to_string(c.workpoint) + " " + std::to_string(c.primepoint) + " " + std::to_string(c.wp_res));
    client_double::time_to_checkpoint = [] { return 1; };
    enter_at_3_5(0, 0);
    S.workpoint.total = c.workpoint, S.primepoint.total = c.primepoint, S.workpoint.since_policy = c.wp_res,
    S.primepoint.since_policy = c.pp_res;
    const bool stopped = enter(3) == WalkStep::Stop;
    // A stop ends the walk; the worker then writes the state as it stands.
    if (stopped) end_output(S);
    EXPECT_EQ(stopped, c.stops);
    EXPECT_EQ(file_exists("result.txt"), c.stops);
    if (c.stops) {
      EXPECT_FALSE(file_exists("ckpt.txt"));
      EXPECT_EQ(read_file("result.txt"), "1000\n0\n100000000000000\n3\n7\n" + std::to_string(c.workpoint) + "\n" +
                                             std::to_string(c.primepoint) + "\n11\n4\n1 1 3\n2 1 5\nt\n");
    }
  }
}

// ---------------------------------------------------------------------------
// Checkpoints.

TEST_F(EntryPolicy, CheckpointInTheResumeDescentHoldsTheWholeRestoredPath) {
  // The rebuild's three prime steps take the prime remainder past its
  // period, so the first entry (depth 3, inside the resume descent of a
  // path of three slots) asks; the checkpoint holds all three slots.
  client_double::time_to_checkpoint = [] { return 1; };
  write_file("inp.txt", inp("1000000", "4", "0", "399999999", "5", "1 1 3\n2 1 5\n3 1 7\n"));
  EXPECT_EQ(run_entry_sequence(), 0);
  EXPECT_EQ(client_double::checkpoint_questions, 1);
  EXPECT_EQ(client_double::checkpoints_completed, 1);
  EXPECT_EQ(read_file("ckpt.txt"), "1000000\n0\n100000000000000\n4\n0\n0\n400000002\n0\n6\n1 1 3\n2 1 5\n3 1 7\n");
}

TEST_F(EntryPolicy, FailedCheckpointWriteKeepsThePreviousOneAndTheRunGoesOn) {
  // After start-up a previous checkpoint is in place and the temporary file
  // of the next one leads to a full device, so writing it fails. The run must
  // go on to the same result, keep the previous checkpoint, leave no
  // temporary file, end the client's critical section all the same, and say
  // so in one line on stderr.
  write_file("inp.txt", inp("1000", "1", "0", "399999999", "5"));
  client_double::time_to_checkpoint = [] { return 1; };
  ::testing::internal::CaptureStderr();
  const int status = finish_status_of([] {
    ProgressReporter progress;
    start_up(S);
    write_file("ckpt.txt", "previous");
    EXPECT_EQ(symlink("/dev/full", "ckpt.txt.tmp"), 0);
    walk(S, worker_hooks(progress));
    end_output(S);
  });
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, NOT_FINISHED);
  EXPECT_EQ(client_double::checkpoint_questions, 1);
  EXPECT_EQ(client_double::checkpoints_completed, 1);
  EXPECT_EQ(read_file("result.txt"), "1000\n0\n100000000000000\n1\n1\n9\n400000145\n2\n6\nt\n");
  EXPECT_EQ(read_file("ckpt.txt"), "previous");
  struct stat st;
  EXPECT_NE(lstat("ckpt.txt.tmp", &st), 0);
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("ckpt.txt"), std::string::npos) << err;
}

}  // namespace
