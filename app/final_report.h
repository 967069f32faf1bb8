// The final report of a run: the result file and the last progress report.
#pragma once

#include "state/search_state.h"

// Writes "result.txt" (state, then findings tail) and reports progress. A
// result that cannot be written throws a RunFailure with ERR_FOPEN,
// ERR_FWRITE or ERR_FREAD instead.
void end_output(const SearchState &s);
