// The worker's run: the only place where a failure becomes an exit status.
#include "app/worker.h"

#include <cstdio>

#include "app/entry_policy.h"
#include "app/final_report.h"
#include "app/startup.h"
#include "base/run_failure.h"
#include "search/walk.h"

int run_worker(SearchState &s) {
  try {
    start_up(s);
    // Made after start-up, whose CPU time (reading the files, rebuilding the
    // slots) is no part of a second without a report.
    ProgressReporter progress;
    walk(s, worker_hooks(progress));
    end_output(s);
    return 0;
  } catch (const RunFailure &f) {
    return report_failure(f);
  }
}
