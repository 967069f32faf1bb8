// The final report of a run: the result file, the last progress report and
// the release of the big integers.
#pragma once

// Writes "result.txt" (state, then findings tail), reports progress and
// releases the big integers of the search state. A result that cannot be
// written ends the run with ERR_FOPEN or ERR_FWRITE instead of success.
void end_output();
