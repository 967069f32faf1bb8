// Running a helper program (the plotting tool, the database client) from the
// operator's program: the arguments go to the program as they are, with no
// shell in between, so no text from the ledger or the database can change
// what is run.
#pragma once

#include <string>
#include <vector>

struct SubprocessResult {
  bool started = false;  // false: the program could not be run (`err` says why)
  int status = -1;       // its exit status, or -1 when a signal ended it
  std::string out, err;  // what it wrote on standard output and standard error
};

// Runs argv[0] (looked up in PATH when it has no slash) in the directory
// `dir` (empty: this one) with standard input from /dev/null, and waits for it.
SubprocessResult run_program(const std::vector<std::string> &argv, const std::string &dir = "");
