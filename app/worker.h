// One run of the worker in process: start-up, the walk with the weirdness
// test and the worker's entry policy, and the final report.
#pragma once

#include "state/search_state.h"

// Runs the work unit in the working directory and returns the status the
// process must finish with; a failure's message has been printed.
int run_worker(SearchState &s);
