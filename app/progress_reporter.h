// Progress reports while the walk runs: at every sector start and about once
// a second of CPU time, so that the client's progress bar moves on every
// unit, whatever the speed of the host. Reporting reads the search state and
// never changes it.
#pragma once

#include <cstdint>

#include "platform/cpu_clock.h"
#include "state/search_state.h"

// Prime steps plus divisor work between two looks at the clock: a look costs
// a system call, and this many steps take well under a second on any host.
constexpr uint64_t CLOCK_LOOK_STEPS = uint64_t{1} << 20;
// CPU seconds between two reports when no sector starts.
constexpr double REPORT_INTERVAL_SECONDS = 1.0;

class ProgressReporter {
 public:
  using CpuClock = double (*)();
  explicit ProgressReporter(CpuClock cpu_seconds = process_cpu_seconds);

  // At every entry of the walk: once the counters have moved on by
  // CLOCK_LOOK_STEPS since the last look, looks at the clock and reports when
  // REPORT_INTERVAL_SECONDS have passed since the last report.
  void at_entry(const SearchState &s) {
    // Unsigned difference: right even if the sum ever wrapped around.
    if (s.primepoint.total + s.workpoint.total - looked_at_ >= CLOCK_LOOK_STEPS) look_at_clock(s);
  }

  // Reports the progress fraction of the state now, never below the last
  // report. Nothing is reported while the countdown still holds the 1 that
  // start-up adds on a resume (until the resume descent takes it back or
  // counts the restored sector start): the fraction would fall below what
  // the checkpoint gave, which the client shows after a restart.
  void report(const SearchState &s) { report_at(s, cpu_seconds_()); }

 private:
  void look_at_clock(const SearchState &s);
  void report_at(const SearchState &s, double now);

  CpuClock cpu_seconds_;
  uint64_t looked_at_ = 0;      // prime steps plus divisor work at the last look
  double last_report_cpu_;      // CPU seconds at the last report (or at creation)
  double last_fraction_ = 0.0;  // the last fraction reported
};
