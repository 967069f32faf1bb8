// The forecast of a whole walk: how many sectors it holds and what the
// worker will spend on them, with the uncertainty of the estimate.
#pragma once

#include <cstdint>
#include <string>

#include "state/state_record.h"

struct Forecast {
  uint64_t sectors = 0;            // sector starts from the start to the end of the walk
  uint64_t sectors_estimated = 0;  // of which the cost model estimated
  double est_cpu_s = 0;            // reference CPU seconds of the whole walk
  double sampling_error_s = 0;     // one standard deviation from estimating a sample of sectors
  double uncertainty_s = 0;        // the stated bound: the measured total lies within est_cpu_s +- this
  double estimate_cpu_s = 0;       // reference CPU seconds the estimates cost
};

// The share of the forecast CPU that estimating aims at: a fresh 10^21 walk
// (about 226,000 CPU seconds by the model) is forecast in about a minute.
// The forecast's rule overshoots it (its estimates cost about 4 times this
// share there, see docs/cost-model.md), and this figure was set by the time
// the forecast takes.
constexpr double FORECAST_ESTIMATE_BUDGET = 1e-4;
// And at least this many reference CPU seconds, so that a short walk gets
// most of its sectors estimated.
constexpr double FORECAST_ESTIMATE_ALLOWANCE = 10;
// And at most this many in all: past 10^22 the budget's share grows with
// the walk faster than its sampling error falls (a fresh 10^28 walk would
// have spent hours estimating), so a large walk is priced from a sample of
// this cost, and its sampling error says what that costs in accuracy.
constexpr double FORECAST_ESTIMATE_MOST = 100;

// The model's own error on a whole walk, beside the sampling error: the
// whole walks run to their end and the places of the acceptance run came
// within this of their estimates once the node divisors were priced
// (docs/cost-model.md). The two errors are independent, so the stated
// uncertainty adds them in quadrature: twice the sampling error and this
// share of the estimate.
constexpr double MODEL_RELATIVE_ERROR = 0.2;

class EstimateStore;

// Forecasts the walk from `start` (a work unit or a result) to its end.
// The estimates it makes are kept in `keep`, when given, for a plan of the
// same walk to take. Estimating costs about `budget` of the walk's CPU plus
// `allowance` reference CPU seconds: a forecast made only to size and follow
// a campaign's units may take the plan's smaller share, so that the estimates
// it shares with the plan cost about what the plan's alone would. Whatever
// the budget, the estimates aim at `most` reference CPU seconds at most.
bool forecast_walk(const StateRecord &start, Forecast &f, std::string &error, EstimateStore *keep = nullptr,
                   double budget = FORECAST_ESTIMATE_BUDGET, double allowance = FORECAST_ESTIMATE_ALLOWANCE,
                   double most = FORECAST_ESTIMATE_MOST);
