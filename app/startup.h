// Start-up and resume: the prime table's allocation checked (it is filled as
// the walk reaches into it), the work unit's sector count, and the state
// loaded from the checkpoint or the work unit with every derived slot value
// rebuilt.
#pragma once

#include "state/search_state.h"

// Everything between attaching to the client and the walk. A start that
// cannot go on throws a RunFailure.
void start_up(SearchState &s);
