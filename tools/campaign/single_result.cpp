// The spot check of a result accepted alone, with its work weighed against
// its unit's estimate first.
#include "tools/campaign/single_result.h"

#include <cstdio>

#include "tools/common/exit_status.h"
#include "tools/common/result_file.h"
#include "tools/ledger/ledger.h"
#include "tools/plan/cost_model.h"
#include "tools/validate/compare.h"

namespace {

// The divisor work the unit should take, from the ledger; 0 when it cannot
// say.
double expected_from_ledger(Ledger *ledger, const std::string &unit) {
  if (ledger == nullptr || unit.empty()) return 0;
  double est = -1, rate = 0;
  long long count = 0;
  std::string error;
  if (!ledger->unit_estimate(unit, est, error) || est <= 0) return 0;
  if (!ledger->work_per_estimated_second(50, rate, count, error) || count < LEAST_OUTCOMES_FOR_RATE) return 0;
  return est * rate;
}

}  // namespace

SingleResultVerdict check_single_result(SpotCheckRequest request, double least_share, Ledger *ledger,
                                        const std::string &unit_name) {
  SingleResultVerdict v;
  StateRecord unit;
  ResultFile result;
  std::string error;
  // A unit or result that does not read is left to the spot check, which
  // says why in the same words as the validator's check.
  if (least_share > 0 && !request.all && read_unit(request.unit_path, unit, error) &&
      read_result_for_verdict(request.result_path, result, error) == STATUS_AGREE) {
    double expected = expected_from_ledger(ledger, unit_name);
    if (expected <= 0) {
      StateRecord start = unit;
      start.clear_counters();
      expected = StretchEstimator().estimate(start, unit.sec_num).divisors;
    }
    if (expected > 0) {
      const uint64_t from = unit.workpoint.total, to = result.state.workpoint.total;
      const double done = to > from ? static_cast<double>(to - from) : 0;
      v.work_share = done / expected;
      v.whole = request.all = v.work_share < least_share;
    }
  }
  v.status = spot_check_files(request, v.message, &v.count);
  if (v.work_share >= 0 && v.status == STATUS_AGREE) {
    char share[64];
    std::snprintf(share, sizeof share, "%.3f", v.work_share);
    v.message += std::string(v.whole ? " (every stretch: " : " (") + "its divisor work is " + share +
                 " of what its unit should take)";
  }
  return v;
}
