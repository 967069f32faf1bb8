// The spot check of a result accepted alone, with its work weighed against
// its unit's estimate first.
#include "tools/campaign/single_result.h"

#include <cstdio>

#include "tools/common/exit_status.h"
#include "tools/common/result_file.h"
#include "tools/plan/cost_model.h"
#include "tools/validate/compare.h"

SingleResultVerdict check_single_result(SpotCheckRequest request, double least_share) {
  SingleResultVerdict v;
  StateRecord unit;
  ResultFile result;
  std::string error;
  // A unit or result that does not read is left to the spot check, which
  // says why in the same words as the validator's check.
  if (least_share > 0 && !request.all && read_unit(request.unit_path, unit, error) &&
      read_result_for_verdict(request.result_path, result, error) == STATUS_AGREE) {
    StateRecord start = unit;
    start.clear_counters();
    const WorkEstimate expected = StretchEstimator().estimate(start, unit.sec_num);
    if (expected.divisors > 0) {
      const uint64_t from = unit.work.total, to = result.state.work.total;
      const double done = to > from ? static_cast<double>(to - from) : 0;
      v.work_share = done / expected.divisors;
      v.whole = request.all = v.work_share < least_share;
    }
  }
  v.status = spot_check_files(request, v.message, &v.count);
  if (v.whole && v.status == STATUS_AGREE) {
    char share[64];
    std::snprintf(share, sizeof share, "%.3f", v.work_share);
    v.message += std::string(" (every stretch: its divisor work is ") + share + " of the unit's estimate)";
  }
  return v;
}
