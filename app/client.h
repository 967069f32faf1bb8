// The process frame's dealings with the grid client: resolving logical file
// names, the progress fraction, and ending a run that cannot go on.
#pragma once

#include <string>

// Resolves a logical file name ("inp.txt", "result.txt") into its physical
// path. When the client cannot resolve it the run ends with status -1 after
// "can't resolve filename" on standard output.
std::string resolve_logical(const char *logical);

// The progress fraction from sec_num, inp_sec_num, workpoint and primepoint:
// the largest of the sector share and the two counter shares, each clamped
// to 0..1.
double progress_fraction();

// Passes progress_fraction() to the client.
void report_progress();

// Prints one line (the formatted text and a line end) on standard error and
// finishes the run with the given status. Does not return.
[[noreturn]] void fail_run(int status, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// boinc_finish, for callers that must not continue after it.
[[noreturn]] void finish_run(int status);
