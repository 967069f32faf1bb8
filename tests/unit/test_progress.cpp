// The progress fraction and its reports to the client: the formula, and the
// reports while the walk runs (sector starts, CPU-time pacing, resumes).
#include "support/fixture.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "app/entry_policy.h"
#include "app/final_report.h"
#include "app/progress_reporter.h"
#include "app/startup.h"
#include "search/walk.h"
#include "state/search_state.h"

namespace {

class Progress : public AbundiaTest {
 protected:
  void set(uint32_t inp, uint64_t sec, uint64_t work, uint64_t prime) {
    S.inp_sec_num = inp;
    S.sec_num = sec;
    S.workpoint.total = work;
    S.primepoint.total = prime;
  }
  // Reports and returns what the client received.
  double reported() {
    const int before = client_double::fraction_reports;
    report_progress(S);
    EXPECT_EQ(client_double::fraction_reports, before + 1);
    return client_double::last_fraction;
  }
};

constexpr uint64_t CAP = 40000000000ULL;

// One row per state: the sector term a = 1 - sec_num / inp_sec_num (0 when
// the unit has no sectors), the counter terms b and c (workpoint and
// primepoint over the cap), each clamped to 0..1, and the largest wins.
struct ProgressRow {
  const char *what;
  uint32_t inp;
  uint64_t sec, work, prime;
  double fraction;
  bool exact;  // 0 and 1 must come out exactly, the rest to rounding
};

TEST_F(Progress, FractionIsTheLargestClampedTerm) {
  const std::vector<ProgressRow> rows{
      // Start-up leaves sec_num one above the unit's count: a = 1 - 6/5 < 0.
      {"fresh start, a below 0", 5, 6, 0, 0, 0.0, true},
      {"fresh start, b", 5, 6, 4000000000ULL, 0, 0.1, false},
      {"fresh start, c above b", 5, 6, 4000000000ULL, 10000000000ULL, 0.25, false},
      {"a far below 0", 1, UINT64_MAX, 0, 0, 0.0, true},
      {"a far below 0, largest count", 4294967295u, UINT64_MAX, 0, 0, 0.0, true},
      {"no sector used", 4, 4, 0, 0, 0.0, true},
      {"a quarter of the sectors", 4, 3, 0, 0, 0.25, false},
      {"three quarters", 4, 1, 0, 0, 0.75, false},
      {"all sectors", 4, 0, 0, 0, 1.0, true},
      {"workpoint at the cap", 5, 6, CAP, 0, 1.0, true},
      {"primepoint at the cap", 5, 6, 0, CAP, 1.0, true},
      {"workpoint above the cap", 5, 6, CAP + 1, 0, 1.0, true},
      {"primepoint at 2^64-1", 5, 6, 0, UINT64_MAX, 1.0, true},
      {"both at 2^64-1", 5, 6, UINT64_MAX, UINT64_MAX, 1.0, true},
      {"no sectors, workpoint at 2^64-1", 0, 0, UINT64_MAX, 0, 1.0, true},
      // 2^63 as a signed value would be negative and count as 0.
      {"counters read as unsigned", 5, 6, 9223372036854775808ULL, 0, 1.0, true},
      {"a wins", 4, 2, 10000000000ULL, 5000000000ULL, 0.5, false},
      {"c wins", 4, 3, 5000000000ULL, 30000000000ULL, 0.75, false},
      {"b wins", 4, 3, 25000000000ULL, 5000000000ULL, 0.625, false},
      {"a = 1 wins over counters below the cap", 7, 0, 39000000000ULL, 1, 1.0, true},
      // No sectors in the unit: a counts as 0 whatever sec_num holds (1 - 0/0
      // would be NaN, 1 - 5/0 minus infinity); the counter terms still count.
      {"no sectors, countdown 0", 0, 0, 0, 0, 0.0, true},
      {"no sectors, countdown 1", 0, 1, 0, 0, 0.0, true},
      {"no sectors, countdown 2^64-1", 0, UINT64_MAX, 0, 0, 0.0, true},
      {"no sectors, b", 0, 0, 10000000000ULL, 0, 0.25, false},
      {"no sectors, c", 0, 3, 0, 20000000000ULL, 0.5, false},
  };
  for (const ProgressRow &r : rows) {
    SCOPED_TRACE(r.what);
    set(r.inp, r.sec, r.work, r.prime);
    const double f = reported();
    if (r.exact) {
      EXPECT_EQ(f, r.fraction);
    } else {
      EXPECT_DOUBLE_EQ(f, r.fraction);
    }
  }
}

TEST_F(Progress, CountersJustBelowTheCapGiveLessThanOne) {
  set(5, 6, CAP - 1, CAP - 1);
  const double f = reported();
  EXPECT_LT(f, 1.0);
  EXPECT_GT(f, 0.9999999);
}

TEST_F(Progress, ReportPassesExactlyTheFraction) {
  set(9, 5, 123456789ULL, 987654321ULL);
  const double expected = 1.0 - 5.0 / 9.0;
  EXPECT_DOUBLE_EQ(progress_fraction(S), expected);
  EXPECT_EQ(reported(), progress_fraction(S));
}

TEST_F(Progress, ReportingChangesNoState) {
  set(5, 6, 7, 8);
  S.p_cnt = 3;
  S.checksum = 4;
  report_progress(S);
  EXPECT_EQ(S.inp_sec_num, 5u);
  EXPECT_EQ(S.sec_num, 6u);
  EXPECT_EQ(S.workpoint.total, 7u);
  EXPECT_EQ(S.primepoint.total, 8u);
  EXPECT_EQ(S.p_cnt, 3u);
  EXPECT_EQ(S.checksum, 4u);
}

// ---------------------------------------------------------------------------
// Reports while the walk runs.

// Clocks for the reporter: one that never moves, and one that moves on by
// half a second at every look, so that every second look reports.
int clock_reads = 0;
double frozen_clock() {
  ++clock_reads;
  return 0.0;
}
double ticking_clock() { return 0.5 * clock_reads++; }

// Runs the work unit in the working directory in process, with `clock`
// pacing the reports. Every report must be the fraction of the state at that
// moment: the fraction only grows during a run, so never reporting less than
// the last value must not show.
void run_with_clock(ProgressReporter::CpuClock clock) {
  clock_reads = 0;
  client_double::on_fraction = [](double f) { EXPECT_EQ(f, progress_fraction(S)); };
  const int status = finish_status_of([clock] {
    ProgressReporter progress(clock);
    start_up(S);
    walk(S, worker_hooks(progress));
    end_output(S);
  });
  EXPECT_EQ(status, NOT_FINISHED);
}

void expect_non_decreasing(const std::vector<double> &fractions) {
  EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end())) << ::testing::PrintToString(fractions);
}

class ProgressDuringTheWalk : public AbundiaTest {};

TEST_F(ProgressDuringTheWalk, EverySectorStartReports) {
  // At 480000000003 every call at depth 3 under 3^1 starts a sector: from
  // the stored path 3 * 5^10 with 5 sectors the countdown goes 6 (start-up)
  // -> 5 at the restored start, then 4, 3, 2, 1, and 0 stops the run. With a
  // clock that never moves, the reports are those of the five sector starts
  // that go on and the final one.
  write_file("inp.txt", "480000000003\n0\n100000000000000\n3\n0\n0\n0\n0\n5\n1 1 3\n2 10 5\n");
  run_with_clock(frozen_clock);
  const std::vector<double> &fractions = client_double::fractions;
  ASSERT_EQ(fractions.size(), 6u) << ::testing::PrintToString(fractions);
  // At the restored start the sector share is 0 and the prime counter's
  // share of the rebuild's two steps wins.
  EXPECT_EQ(fractions[0], 2.0 / 40000000000.0);
  for (size_t k = 1; k <= 4; ++k) EXPECT_EQ(fractions[k], 1.0 - static_cast<double>(5 - k) / 5.0) << k;
  EXPECT_EQ(fractions[5], 1.0);
}

TEST_F(ProgressDuringTheWalk, CpuTimePacesTheReportsAndTouchesNothing) {
  // 10^10 without sector starts (about 36,000,000 steps of divisor work and
  // 970,000 prime steps), its prime counter 500,000 below a multiple of
  // 400,000,000 so that it asks for a checkpoint once on the way: some thirty
  // clock looks, one checkpoint. The same run with a clock that never
  // moves and one that moves must write the same checkpoint and result.
  const std::string unit = "10000000000\n0\n100000000000000\n1\n0\n0\n399500000\n0\n1000000\n";
  std::string checkpoint[2], result[2];
  int questions[2];
  for (int ticking : {0, 1}) {
    SCOPED_TRACE(ticking ? "ticking clock" : "frozen clock");
    CaseDir dir(ticking ? "ticking" : "frozen");
    client_double::time_to_checkpoint = [] { return 1; };
    write_file("inp.txt", unit);
    run_with_clock(ticking ? ticking_clock : frozen_clock);
    checkpoint[ticking] = read_file("ckpt.txt");
    result[ticking] = read_file("result.txt");
    questions[ticking] = client_double::checkpoint_questions;
    const std::vector<double> &fractions = client_double::fractions;
    expect_non_decreasing(fractions);
    // The clock is read at creation, with the checkpoint's report, and at
    // one entry per CLOCK_LOOK_STEPS of prime steps and divisor work: not
    // more often, and not much less.
    const uint64_t steps = S.primepoint.total - 399500000 + S.workpoint.total;
    const uint64_t looks = static_cast<uint64_t>(clock_reads - 2);  // fewer than 2 wraps, which the check refuses
    EXPECT_LE(looks, steps / CLOCK_LOOK_STEPS) << steps;
    EXPECT_GE(looks, steps / CLOCK_LOOK_STEPS / 2) << steps;
    if (ticking) {
      // A report at every second look, besides the checkpoint's and the final one.
      EXPECT_GE(fractions.size(), looks / 2 + 1);
    } else {
      // Only the checkpoint's report and the final one.
      EXPECT_EQ(fractions.size(), 2u);
    }
  }
  EXPECT_EQ(questions[0], 1);
  EXPECT_EQ(questions[1], questions[0]);
  EXPECT_FALSE(checkpoint[0].empty());
  EXPECT_EQ(checkpoint[1], checkpoint[0]);
  EXPECT_EQ(result[1], result[0]);
}

TEST_F(ProgressDuringTheWalk, AfterAResumeNoReportFallsBelowTheCheckpoint) {
  // The checkpoint holds a countdown of 2 of 5 sectors: 0.6, which the client
  // shows again on a restart. Start-up makes it 3 until the resume descent
  // gives the 1 back at the first new slot; the rebuild's prime steps pass
  // the period at the first entry, inside the descent, where the checkpoint
  // question comes as before but a report would say 0.4. The unit has no
  // sector start, so the walk ends with the countdown at 2.
  write_file("inp.txt", "1000000\n0\n100000000000000\n1\n0\n0\n0\n0\n5\n");
  write_file("ckpt.txt", "1000000\n0\n100000000000000\n4\n0\n0\n399999999\n0\n2\n1 1 3\n2 1 5\n3 1 7\n");
  ::testing::internal::CaptureStderr();
  run_with_clock(ticking_clock);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("resuming from ckpt.txt"), std::string::npos) << err;
  EXPECT_EQ(client_double::checkpoint_questions, 1);
  ASSERT_FALSE(client_double::fractions.empty());
  EXPECT_DOUBLE_EQ(*std::min_element(client_double::fractions.begin(), client_double::fractions.end()), 0.6);
  expect_non_decreasing(client_double::fractions);
}

TEST_F(ProgressDuringTheWalk, ReporterNeverGoesBackAndKeepsQuietUntilTheTakeBack) {
  struct Step {
    uint64_t sec_num;
    bool take_back_pending;
    std::vector<double> reported;  // all reports so far
  };
  const std::vector<Step> steps{
      {3, true, {}},           // start-up's extra 1 still in the countdown
      {2, false, {0.6}},       // given back: the checkpoint's 2 of 5
      {3, false, {0.6, 0.6}},  // a countdown that rose again: not below 0.6
      {1, false, {0.6, 0.6, 0.8}},
  };
  ProgressReporter progress(frozen_clock);
  S.inp_sec_num = 5;
  for (const Step &step : steps) {
    SCOPED_TRACE(step.sec_num);
    S.sec_num = step.sec_num;
    S.resume_take_back = step.take_back_pending;
    progress.report(S);
    ASSERT_EQ(client_double::fractions.size(), step.reported.size());
    for (size_t i = 0; i < step.reported.size(); ++i) EXPECT_DOUBLE_EQ(client_double::fractions[i], step.reported[i]);
  }
}

}  // namespace
