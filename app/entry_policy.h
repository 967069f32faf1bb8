// The worker's entry policy: counts sectors down and stops when they are used
// up, stops when a work counter passes its cap, and at most once per
// PRIME_STEP_PERIOD prime steps lets the client take a checkpoint. Progress
// is reported at every sector start, about once a second of CPU time and
// with each checkpoint question.
#pragma once

#include "app/progress_reporter.h"
#include "search/walk.h"

// `context` is the run's ProgressReporter.
WalkStep worker_entry_policy(SearchState &s, bool sector_start, void *context);

// The hooks of the worker: this entry policy, reporting through `progress`,
// and the weirdness test.
WalkHooks worker_hooks(ProgressReporter &progress);

// Reports the progress fraction to the client.
void report_progress(const SearchState &s);
