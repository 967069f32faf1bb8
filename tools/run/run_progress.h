// What the local runner tells a person while a campaign runs and at its
// end: one live line on a terminal (rewritten in place), or one line per
// finished unit elsewhere (a log, a pipe), and the summary.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tools/ledger/ledger.h"
#include "tools/report/gap_chains.h"

struct ProgressFigures {
  long long units_done = 0, units_planned = 0;
  bool plan_complete = false;  // every unit of the walk is planned
  double walk_share = -1;      // share of the walk done, 0..1; below 0 when unknown
  long long p_cnt = 0;         // candidates tested by the units done
  double cpu_rate = 0;         // worker CPU seconds per second of wall time in this run
  double seconds_left = -1;    // estimated wall time to the end; below 0 when unknown
};

class ProgressView {
 public:
  ProgressView(FILE *out, bool live) : out_(out), live_(live) {}
  // The live line, rewritten (on a terminal only).
  void show(const ProgressFigures &f);
  // A unit was recorded: its line (off a terminal only).
  void unit_done(const std::string &name, long long p_cnt, double cpu_seconds, const ProgressFigures &f);
  // A line of its own, above the live line.
  void message(const std::string &text);
  // Leaves the live line, so that what follows starts on a line of its own.
  void end();

 private:
  void clear();
  FILE *out_;
  bool live_;
  size_t shown_ = 0;  // width of the live line on the screen
};

struct CampaignSummary {
  std::string range;  // what the campaign walks, in words
  unsigned long long abundance_bound = 0;
  StatusFigures totals;                 // the ledger's; its gaps count the holes too
  long long gaps = 0;                   // ranges no unit walked yet ...
  long long holes = 0;                  // ... and candidates the worker could not test, undecided
  bool covered = false;                 // every unit done, the walk exhausted, no gap
  std::string not_covered;              // why not, when not covered
  double wall_seconds = 0;              // of this run
  double runner_cpu_seconds = 0;        // the runner's own (planning, ledger, watching) in this run
  double workers_cpu_seconds = 0;       // the workers' in this run
  ChainFigures chains;                  // runs of units stopped at the work cap
  std::vector<std::string> open_units;  // planned and not done, when not covered
  std::vector<std::string> findings;    // distinct finding lines
  std::vector<std::string> verdicts;    // one per finding
};

void write_summary(FILE *out, const CampaignSummary &s);

// 1234567 as "1,234,567".
std::string with_thousands(long long v);
// Seconds as "42 s", "7 min 05 s" or "3 h 07 min".
std::string duration_text(double seconds);
