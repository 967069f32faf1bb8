// The forecast: the planner's dry walk over every sector start of the walk,
// with the cost model pricing a sample of the sectors.
#include "tools/forecast.h"

#include <cmath>

#include "tools/cost_model.h"
#include "tools/plan.h"

bool forecast_walk(const StateRecord &start, Forecast &f, std::string &error, EstimateStore *keep, double budget,
                   double allowance) {
  SectorPricer pricer(budget, allowance, true);
  pricer.keep_estimates_in(keep);
  WorkEstimate counts;
  f = Forecast();
  pricer.price(start, 0, counts);
  StateRecord last;
  const bool ok = for_each_sector_start(start, [&](const StateRecord &at) {
    pricer.price(at, 1, counts);
    return true;
  }, error, &last);
  if (!ok) return false;
  // The last sector holds the rest of the walk, which no sample of sector
  // tops stands for: it is always priced whole.
  if (pricer.sectors_seen() > 0) pricer.price_tail(last, counts);
  f.sectors = pricer.sectors_seen();
  f.sectors_estimated = pricer.sectors_estimated();
  f.est_cpu_s = RUN_SECONDS + pricer.total();
  f.sampling_error_s = std::sqrt(pricer.variance());
  f.uncertainty_s = 2 * f.sampling_error_s + MODEL_RELATIVE_ERROR * f.est_cpu_s;
  f.estimate_cpu_s = pricer.effort_seconds();
  return true;
}
