// The worker's entry policy.
#include "search/entry_policy.h"

#include "platform/client.h"
#include "state/run_files.h"
#include "weird/semiperfect.h"

namespace {
// Takes the whole periods out of a counter's share since the last look;
// true when there was one.
bool take_period(Tally &t, uint64_t period) {
  if (t.since_policy <= period - 1) return false;
  t.since_policy %= period;
  return true;
}
}  // namespace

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

  const bool work_reduced = take_period(s.work, WORK_PERIOD);
  const bool prime_reduced = take_period(s.prime_steps, PRIME_STEP_PERIOD);
  if (!work_reduced && !prime_reduced) return WalkStep::Go;

  if (s.work.total > WORK_CAP || s.prime_steps.total > WORK_CAP) return WalkStep::Stop;
  if (prime_reduced) {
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
