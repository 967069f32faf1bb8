// abundia-grid run: a whole campaign on this machine. Plans the walk into
// work units as the grid does (the same planner, the same unit files, the
// same ledger), runs the worker on every core, each unit in a directory of
// its own, records every result in the ledger and goes on until the walk is
// exhausted. Killed at any moment, the same command carries on where it was.
#pragma once

#include <string>

struct RunRequest {
  std::string ledger;              // the campaign's ledger
  std::string dir;                 // units and working directories; empty: LEDGER.run
  std::string start_file;          // the start state (a work unit or a result) ...
  std::string to;                  // ... or, for a fresh walk, its upper bound (decimal digits)
  unsigned jobs = 0;               // workers at once; 0: one per core
  unsigned long long sectors = 0;  // sectors per unit ...
  double cpu = 0;                  // ... or each unit's estimated CPU seconds; neither: chosen from the forecast
  double verify_seconds = 10;      // CPU seconds at most for deciding each finding at the end
  std::string worker;              // the worker program
  bool live = false;               // progress as one live line (standard error is a terminal)
};

// The decimal digits of a positive bound written as digits or as "MeK"
// (M times ten to the K, e.g. 1e13); empty when `text` is neither.
std::string bound_digits(const std::string &text);

// Runs the campaign; returns the exit status (tools/exit_status.h): OK only
// when the whole range is covered with no gap. Messages go to standard error,
// the summary to standard output.
int run_campaign(const RunRequest &request);
