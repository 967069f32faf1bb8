// Progress reports while the walk runs.
#include "app/progress_reporter.h"

#include "platform/client.h"

ProgressReporter::ProgressReporter(CpuClock cpu_seconds) : cpu_seconds_(cpu_seconds), last_report_cpu_(cpu_seconds()) {}

void ProgressReporter::look_at_clock(const SearchState &s) {
  // Moved on even when no report follows, so the next look again waits for CLOCK_LOOK_STEPS more
  // steps.
  looked_at_ = s.primepoint.total + s.workpoint.total;
  const double now = cpu_seconds_();
  if (now - last_report_cpu_ >= REPORT_INTERVAL_SECONDS) report_at(s, now);
}

void ProgressReporter::report_at(const SearchState &s, double now) {
  // Returning here leaves last_report_cpu_ as it was, so a held-back report does not restart the
  // interval.
  if (s.resume_take_back) return;
  const double f = progress_fraction(s);
  if (f > last_fraction_) last_fraction_ = f;
  client_report_fraction(last_fraction_);
  last_report_cpu_ = now;
}
