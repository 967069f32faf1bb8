// Chains of runs: a unit of the plan whose run stops at the work cap is
// carried on by the units that close its gap, one after the other, each a
// round of the grid. What a unit's whole chain cost against its estimate,
// the longest chain, the CPU that went into gap units, and the chains still
// open with the rounds they are expected to need: what the runner's summary
// and the campaign page show.
#pragma once

#include <string>
#include <vector>

#include "tools/ledger/ledger.h"

// Units estimated below this are left out of the ratios: their run time is
// mostly the worker's start-up, whatever they walk.
constexpr double CHAIN_MIN_ESTIMATE_S = 1;

struct OpenChain {
  std::string unit;           // the plan's unit whose range is not walked yet
  std::string closer;         // the unit closing its gap now; empty when none is planned yet
  long long runs = 0;         // runs of the chain recorded so far
  long long rounds_left = 0;  // runs still expected, the closer's included; 0 when not estimated
};

struct ChainFigures {
  long long units = 0;                // plan units estimated at CHAIN_MIN_ESTIMATE_S or more, walked and timed
  double median = 0;                  // of their chains' CPU (their run and their gap units') over their estimate
  long long over_3 = 0, over_10 = 0;  // of them, those over 3 and 10 times their estimate times that median
  long long longest = 0;              // the most runs a unit's range took or has taken so far
  std::string longest_unit;
  double cpu_s = 0, gap_cpu_s = 0;  // the CPU of every unit's outcome, and of the gap units' among them
  std::vector<OpenChain> open;      // the units whose gap is open, most runs first
};

// From the ledger's units, their outcomes and its open gaps.
ChainFigures chain_figures(const std::vector<LedgerUnit> &units, const std::vector<UnitOutcome> &outcomes,
                           const std::vector<Ledger::Gap> &gaps);

// Estimates the rounds left of the first `count` open chains: the runs the
// work of each closer's stretch takes under the cap, by the plan's counting
// walk (a few hundredths of a second each, more for a heavy stretch).
bool estimate_rounds_left(ChainFigures &f, const std::vector<LedgerUnit> &units, size_t count, std::string &error);
