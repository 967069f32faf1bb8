// Runs a program with arguments, as an operator or a grid daemon would, and
// collects its exit status and output; and runs the worker on work units.
#pragma once

#include <sys/types.h>
#include <map>
#include <string>
#include <vector>

struct CommandResult {
  int status = -1;  // the exit status, or -1 when it ended by a signal
  std::string out, err;
};

// Runs argv[0] with its arguments in `dir`, standard input from /dev/null.
CommandResult run_command(const std::vector<std::string> &argv, const std::string &dir = ".");

// Starts argv[0] with its arguments in `dir` without waiting, standard input
// from /dev/null, standard output and error into the files given.
pid_t start_command(const std::vector<std::string> &argv, const std::string &out_path, const std::string &err_path,
                    const std::string &dir = ".");
// Waits for a started command: its exit status, or -1 with `signal` set
// when a signal ended it.
int wait_command(pid_t pid, int &signal);

// The lines of a text, without their line feeds.
std::vector<std::string> lines_of(const std::string &text);

// The report of `abundia-grid ledger --db DB status` (GRID is the program) as
// column name -> value; empty when it failed.
std::map<std::string, std::string> ledger_status(const std::string &grid, const std::string &db);

// Runs `binary` (a worker build) on each unit file in its own scratch
// directory, several at once (each run spends most of its time in the
// client library's pause before exit), and returns the result files'
// contents in the order of `units`. `shell_prefix` as for run_in_dir.
std::vector<std::string> run_units(const std::string &binary, const std::vector<std::string> &units,
                                   const std::string &shell_prefix = "");
