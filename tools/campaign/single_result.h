// A result accepted without a second one, judged on the server: its trail
// sampled and walked again (tools/validate/spot_check.h), and its work
// weighed against what the plan's cost model expects of its unit. A host
// that jumped over most of a unit in one stretch leaves a trail that chains
// and a stretch that only a lucky draw would pick; its counters, though,
// fall far short of the unit's estimate, and then every stretch is walked.
#pragma once

#include <string>

#include "tools/validate/spot_check.h"

// The share of the unit's estimated divisor work below which a result has
// its whole trail walked again. The worker's count comes to 0.4 to 1.0 of
// the estimate (docs/cost-model.md), so an honest result almost never
// falls below; one that skipped three quarters of its unit always does.
constexpr double DEFAULT_LEAST_SHARE = 0.25;

struct SingleResultVerdict {
  int status = 0;          // STATUS_AGREE, STATUS_DIFFER or STATUS_TRANSIENT
  std::string message;     // the stretches walked, or the fault
  SpotCheckCount count;    // what was walked
  bool whole = false;      // every stretch, for the work fell short
  double work_share = -1;  // the result's divisor work over the estimate; -1 when not weighed
};

// The outcomes the campaign's rate of divisor work per estimated second
// must rest on before a result is weighed by it.
constexpr long long LEAST_OUTCOMES_FOR_RATE = 5;

class Ledger;

// Spot-checks `request`'s result, walking every stretch when its divisor
// work is below `least_share` of what its unit should take (0: never
// weighed). What the unit should take is the plan's estimate for it times
// the campaign's divisor work per estimated second, when `ledger` has both
// (the unit known as `unit`); otherwise the cost model estimates the unit
// afresh (a sampled walk, about a fortieth of the unit's own cost).
// Findings met on the way go to the working directory's findings file, as
// spot_check_files says.
SingleResultVerdict check_single_result(SpotCheckRequest request, double least_share, Ledger *ledger = nullptr,
                                        const std::string &unit = "");
