// The worker's entry policy and its checkpoint.
#include "search/entry_policy.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/client.h"
#include "platform/durable_file.h"
#include "state/state_file.h"
#include "weird/semiperfect.h"

namespace {
constexpr const char *CHECKPOINT_TEMP_NAME = "ckpt.txt.tmp";

// Takes the whole periods out of a counter's share since the last look;
// true when there was one.
bool take_period(Tally &t, uint64_t period) {
  if (t.since_policy <= period - 1) return false;
  t.since_policy %= period;
  return true;
}
}  // namespace

void write_checkpoint(const SearchState &s) {
  const DurableWrite w = write_durably(CHECKPOINT_TEMP_NAME, "wb", [&](FILE *f) { write_state(f, s); });
  int err = w.error;
  if (err == 0 && client_rename(CHECKPOINT_TEMP_NAME, CHECKPOINT_NAME) != 0) err = errno ? errno : EIO;
  if (err != 0) {
    std::remove(CHECKPOINT_TEMP_NAME);
    std::fprintf(stderr, "can't write checkpoint %s: %s; the previous checkpoint is kept\n", CHECKPOINT_NAME,
                 std::strerror(err));
    std::fflush(stderr);
  }
  // Always end the client's critical section, or it could never suspend us.
  client_checkpoint_done();
}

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

  const bool work_reduced = take_period(s.work, WP_MODULUS);
  const bool prime_reduced = take_period(s.prime_steps, PP_MODULUS);
  if (!work_reduced && !prime_reduced) return WalkStep::Go;

  if (s.work.total > WORK_CAP || s.prime_steps.total > WORK_CAP) return WalkStep::Stop;
  if (prime_reduced) {
    if (client_time_to_checkpoint()) write_checkpoint(s);
    progress.report(s);
  }
  return WalkStep::Go;
}

WalkHooks worker_hooks(ProgressReporter &progress) {
  return {worker_entry_policy, &progress, check_weird, check_weird_native};
}
