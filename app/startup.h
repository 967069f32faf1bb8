// Start-up and resume: the barriers, the prime table, the search state, the
// work unit's sector count, and the state loaded from the checkpoint or the
// work unit with every derived slot value rebuilt.
#pragma once

#include <cstdio>

#include "state/state_file.h"

// Everything between boinc_init and search(1).
void init();

// Applies a checked state to the search state and rebuilds residue, presum,
// factored, next_factor and factor_bound of every stored slot. The prime
// steps of the rebuild stay in the counters only when `count_steps` is set.
void load_state(const StoredState &st, bool count_steps);

// Sets the two barriers of the probable-prime test (once per process).
void init_barriers();
