// Runs a program with arguments, as an operator or a grid daemon would, and
// collects its exit status and output; and runs the worker on work units.
#pragma once

#include <map>
#include <string>
#include <vector>

struct CommandResult {
  int status = -1;  // the exit status, or -1 when it ended by a signal
  std::string out, err;
};

// Runs argv[0] with its arguments in `dir`, standard input from /dev/null.
CommandResult run_command(const std::vector<std::string> &argv, const std::string &dir = ".");

// Runs `binary` (a worker build) on each unit file in its own scratch
// directory, several at once (each run spends most of its time in the
// client library's pause before exit), and returns the result files'
// contents in the order of `units`. `shell_prefix` as for run_in_dir.
std::vector<std::string> run_units(const std::string &binary, const std::vector<std::string> &units,
                                   const std::string &shell_prefix = "");

// The lines of `text`, without their line ends.
std::vector<std::string> lines_in(const std::string &text);

// `grid ledger --db DB status` as "name -> value"; empty when the command
// fails or its report is not one line of names and one of values.
std::map<std::string, std::string> ledger_status(const std::string &grid, const std::string &db);
