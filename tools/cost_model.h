// What a stretch of the walk costs the worker: a sampled walk of each sector
// estimates the worker's own counts (candidates tested, their divisors,
// nodes entered), and a model fitted to measured runs turns them into CPU
// seconds on the reference host.
#pragma once

#include <cstdint>
#include <string>

#include "state/search_state.h"
#include "state/state_file.h"

// Estimated counts of a stretch of the walk.
struct WorkEstimate {
  double sectors = 0;   // sector starts the stretch holds
  double tested = 0;    // candidates tested (the result's p_cnt)
  double divisors = 0;  // their divisor counts, summed
  double nodes = 0;     // subtrees entered below the sector starts
  WorkEstimate &operator+=(const WorkEstimate &o) {
    sectors += o.sectors;
    tested += o.tested;
    divisors += o.divisors;
    nodes += o.nodes;
    return *this;
  }
};

// The model's unit: CPU seconds of the worker on the reference host (the
// machine the coefficients were fitted on, see docs/cost-model.md).
double reference_cpu_seconds(const WorkEstimate &w);

// Every subtree below a sector's top is walked with probability
// 2^-SAMPLE_SHIFT (decided by a hash of its path, so the same stretch always
// gets the same estimate) and counted with the inverse weight.
constexpr unsigned DEFAULT_SAMPLE_SHIFT = 3;

class StretchEstimator {
 public:
  explicit StretchEstimator(unsigned sample_shift = DEFAULT_SAMPLE_SHIFT) : shift_(sample_shift) {}

  // Estimates what a worker run of `start` with `sectors` sectors walks:
  // from `start` to the (sectors+1)-th sector start it meets, the start's own
  // included (so 0 sectors is the stretch before the first sector start, and
  // 1 sector from a sector start is that sector). `start` must be a state the
  // walk reaches (the planner checks this).
  WorkEstimate estimate(const StoredState &start, uint64_t sectors);

 private:
  unsigned shift_;
  SearchState s_;
};
