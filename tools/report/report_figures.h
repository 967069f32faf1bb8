// The campaign page's figures beyond the status: the throughput over time,
// the cost of units along the walk, and the hosts, each cut down to a size
// a reader can take in, however many units the ledger holds.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tools/ledger/ledger.h"
#include "tools/report/project_db.h"

// Results recorded in one period of the campaign's life.
struct ThroughputBin {
  long long start = 0;  // Unix time
  long long results = 0, sectors = 0;
  double cpu_seconds = 0;
};

struct Throughput {
  long long bin_seconds = 0;        // the length of every period
  std::vector<ThroughputBin> bins;  // from the first recorded result up to `now`, without holes
  long long untimed = 0;            // outcomes recorded before the ledger kept times
  long long last_added = 0;         // when the last result was recorded; 0: never
};

// The periods are the shortest of a ladder (a minute ... a month) that
// covers the campaign's life in at most MAX_THROUGHPUT_BINS periods.
constexpr size_t MAX_THROUGHPUT_BINS = 120;
Throughput throughput_of(const std::vector<UnitOutcome> &outcomes, long long now);

// Consecutive units of one chain, as one line of the cost table.
struct CostStretch {
  std::string chain;
  long long first_seq = 0, last_seq = 0;
  long long timed = 0;  // units with a measured CPU time
  double mean = 0, min = 0, max = 0;
  long long estimated = 0;   // of those, units with an estimate
  double mean_estimate = 0;  // over the estimated ones
  double mean_measured_of_estimated = 0;
};

// At most `per_chain` stretches of about equal length per chain, over the
// outcomes that have a place in their chain and a measured CPU time.
std::vector<CostStretch> cost_stretches(const std::vector<UnitOutcome> &outcomes, size_t per_chain);

// One host's part in the campaign.
struct HostRow {
  std::string host;  // as the ledger names it (the grid's host id)
  std::string name;  // from the project database; empty when not known
  long long results = 0, sectors = 0, findings = 0, malformed = 0;
  long long invalid = 0;  // from the project database
  double credit = 0;      // from the project database
  double cpu_seconds = 0;
};

// Every host of the ledger or with an invalid result, most results first.
std::vector<HostRow> host_rows(const std::vector<UnitOutcome> &outcomes, const std::vector<FindingRecord> &findings,
                               const std::map<std::string, long long> &malformed,
                               const std::map<std::string, ProjectHost> &project_hosts);
