// The worker's entry policy.
#include "app/entry_policy.h"

#include "platform/client.h"
#include "search/periods.h"
#include "state/run_files.h"
#include "weird/semiperfect.h"

void report_progress(const SearchState &s) { client_report_fraction(progress_fraction(s)); }

WalkStep worker_entry_policy(SearchState &s, bool sector_start, void *context) {
  ProgressReporter &progress = *static_cast<ProgressReporter *>(context);
  if (sector_start) {
    // The stopping sector start is reported by the final report.
    if (count_sector(s) == WalkStep::Stop) return WalkStep::Stop;
    progress.report(s);
  } else {
    progress.at_entry(s);
  }

  const PeriodLook look = look_at_periods(s);
  if (!look.passed()) return WalkStep::Go;
  if (look.over_cap) return WalkStep::Stop;
  // Logged before the checkpoint that may follow: a run resumed from that
  // checkpoint walks on from here and never logs this point again.
  append_trail(TrailTag::Point, s);
  if (look.prime_passed) {
    if (client_time_to_checkpoint()) {
      write_checkpoint(s);
      // Always end the client's critical section, or it could never suspend us.
      client_checkpoint_done();
    }
    progress.report(s);
  }
  return WalkStep::Go;
}

WalkHooks worker_hooks(ProgressReporter &progress) { return {worker_entry_policy, &progress, check_weird}; }
