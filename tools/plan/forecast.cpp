// The forecast: the planner's dry walk over every sector start of the walk,
// with the cost model pricing a sample of the sectors.
#include "tools/plan/forecast.h"

#include <cmath>

#include "tools/plan/cost_model.h"
#include "tools/plan/plan.h"

bool forecast_walk(const StateRecord &start, Forecast &f, std::string &error, EstimateStore *keep, double budget,
                   double allowance, double most) {
  SectorPricer pricer(budget, allowance, true);
  pricer.keep_estimates_in(keep);
  pricer.limit_effort(most);
  WorkEstimate counts;
  f = Forecast();
  pricer.price(start, 0, counts);
  // Each sector is priced once the next sector start shows its extent.
  StateRecord pending;
  bool have_pending = false;
  const bool ok = for_each_sector_start(
      start,
      [&](const StateRecord &at) {
        if (have_pending) pricer.price(pending, 1, counts, sector_extent(pending, &at));
        pending = at;
        have_pending = true;
        return true;
      },
      error);
  if (!ok) return false;
  if (have_pending) pricer.price(pending, 1, counts, SectorExtent::WalkEnd);
  f.sectors = pricer.sectors_seen();
  f.sectors_estimated = pricer.sectors_estimated();
  f.est_cpu_s = RUN_SECONDS + pricer.total();
  f.sampling_error_s = std::sqrt(pricer.variance());
  f.uncertainty_s = std::hypot(2 * f.sampling_error_s, MODEL_RELATIVE_ERROR * f.est_cpu_s);
  f.estimate_cpu_s = pricer.effort_seconds();
  return true;
}
