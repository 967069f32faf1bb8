// What a stretch of the walk costs the worker: a sampled walk of each sector
// estimates the worker's own counts (candidates tested, their divisors,
// nodes entered), and a model fitted to measured runs turns them into CPU
// seconds on the reference host.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <string>

#include "state/search_state.h"
#include "state/state_record.h"

// Estimated counts of a stretch of the walk.
struct WorkEstimate {
  double sectors = 0;   // sector starts the stretch holds
  double tested = 0;    // candidates tested (the result's p_cnt)
  double divisors = 0;  // their divisor counts, summed
  // The variance of `divisors` from the sampling: of the subtrees the walk
  // entered by chance, and of the sectors a plan priced without walking.
  // The worker's divisor work has a cap that ends a run, so a plan keeps a
  // unit below it by this margin.
  double divisors_variance = 0;
  double nodes = 0;  // subtrees entered below the sector starts
  // The nodes again, each weighed by how many 32-bit words the walk's
  // numbers take past 64 bits ((log2 of the upper bound - 64) / 32, none up
  // to 2^64): opening a slot divides the room and tests bounds in that width.
  double wide_nodes = 0;
  // The nodes again, each weighed by its prefix's divisor count: the worker
  // merges the divisors of a node's prefix (and their running sums) once for
  // the candidates below it, so deep in a walk, where nodes test few
  // candidates each and their prefixes have hundreds of divisors, those
  // merges are most of its time.
  double node_divisors = 0;
  double prime_steps = 0;  // the result's primepoint
  // Of those, the steps past the prime table: each an odd number the scan
  // passes over (sieved, and its survivors put to the probable-prime test)
  // rather than one prime of the table. The model prices them as prime
  // steps; the fit's bench prints them apart (docs/cost-model.md).
  double scan_steps = 0;
  WorkEstimate &operator+=(const WorkEstimate &o) {
    sectors += o.sectors;
    prime_steps += o.prime_steps;
    scan_steps += o.scan_steps;
    tested += o.tested;
    divisors += o.divisors;
    divisors_variance += o.divisors_variance;
    nodes += o.nodes;
    wide_nodes += o.wide_nodes;
    node_divisors += o.node_divisors;
    return *this;
  }
  // Every count times f.
  WorkEstimate scaled(double f) const {
    WorkEstimate w;
    w.sectors = sectors * f;
    w.tested = tested * f;
    w.divisors = divisors * f;
    w.divisors_variance = divisors_variance * f * f;
    w.nodes = nodes * f;
    w.wide_nodes = wide_nodes * f;
    w.node_divisors = node_divisors * f;
    w.prime_steps = prime_steps * f;
    w.scan_steps = scan_steps * f;
    return w;
  }
};

// The runs one after the other that a worker takes for the work `w`: its
// run stops once its divisor work or its prime steps pass the work cap, and
// the unit that closes the gap carries on, so one run per cap the larger
// of them holds (at least one).
uint64_t runs_under_the_cap(const WorkEstimate &w);

// The model's unit: CPU seconds of the worker on the reference host (the
// machine the coefficients were fitted on, see docs/cost-model.md).
double reference_cpu_seconds(const WorkEstimate &w);

// What every run costs besides its walk: start-up and the final report. The
// prime table is filled as far as the walk looks primes up, so that part is
// in the walk's prime steps, not here.
constexpr double RUN_SECONDS = 0.003;

// The CPU seconds on the reference host that a counting walk of `effort`
// (StretchEstimator::effort) costs.
double estimate_seconds(const WorkEstimate &effort);

// Every subtree below a sector's top is walked with probability
// 2^-SAMPLE_SHIFT (decided by a hash of its path, so the same stretch always
// gets the same estimate) and counted with the inverse weight.
constexpr unsigned DEFAULT_SAMPLE_SHIFT = 5;

class StretchEstimator {
 public:
  explicit StretchEstimator(unsigned sample_shift = DEFAULT_SAMPLE_SHIFT) : shift_(sample_shift) {}

  // Estimates what a worker run of `start` with `sectors` sectors walks:
  // from `start` to the (sectors+1)-th sector start it meets, the start's own
  // included (so 0 sectors is the stretch before the first sector start, and
  // 1 sector from a sector start is that sector). `start` must be a state the
  // walk reaches (the planner checks this).
  WorkEstimate estimate(const StateRecord &start, uint64_t sectors);

  // What the last estimate cost, in the same counts (unweighted): the CPU
  // seconds of an estimate are about estimate_seconds(effort()).
  const WorkEstimate &effort() const { return effort_; }

 private:
  unsigned shift_;
  WorkEstimate effort_;
  SearchState s_;
};

// Estimates of stretches of one walk (StretchEstimator::estimate's counts
// and effort, by the stretch's start and sectors), kept by one pricer for
// another: a campaign's forecast and its plan price the same sectors, and a
// sector both estimate is walked once. It keeps the first CAPACITY only:
// beyond them the forecast is a negligible share of its walk's CPU (10^21:
// 519,588 sectors estimated for 1e-4 of the walk), not worth the memory.
class EstimateStore {
 public:
  struct Entry {
    WorkEstimate counts, effort;
  };
  static constexpr size_t CAPACITY = size_t{1} << 16;
  const Entry *find(const StateRecord &at, uint64_t sectors) const;
  void keep(const StateRecord &at, uint64_t sectors, const Entry &e);

 private:
  std::map<std::string, Entry> entries_;
};

// What a sector holds beyond the subtree of its top (its start), found from
// the sector start that follows it.
enum class SectorExtent {
  // The next sector start lies in the loop of its top's slot or below: the
  // sector is its top's subtree, which its top predicts.
  TopSubtree,
  // The next sector start lies past the end of a shallower slot's loop: the
  // sector also holds the rest of those loops, whose subtrees hold no sector
  // start, and its top says nothing about them (they may test millions).
  ClosesLoops,
  // No sector start follows: the sector holds the rest of the walk.
  WalkEnd,
};
// The extent of the sector from `start`, `next` the sector start after it
// (null at the end of the walk).
SectorExtent sector_extent(const StateRecord &start, const StateRecord *next);

// Prices the sectors of a stretch one by one, each once the dry walk has met
// the sector start after it (and so knows its extent). The first few are
// always estimated, and the walk's last sector, whole; beyond them a sector
// is estimated with a probability (chosen by a hash of its path, so the same
// sector always gets the same price) set by the budget. A plan's probability
// is the rate its budget allows, higher for a sector whose top promises more
// candidates than the mean, at least what its top's margin over abundancy 2
// asks, and 1 for a sector that closes shallower loops; a forecast's follows
// the effort spent and its top's margin. A plan prices the sectors left out
// at the mean of the sampled ones, each weighed by the odds of its being
// left out (so that the pool stands for the sectors left out rather than for
// the heavier ones a sample favours) and by how recent it is; a forecast
// weighs each estimated sector by the inverse of its probability.
class SectorPricer {
 public:
  // Estimating costs about `budget` of the CPU it prices plus `allowance`
  // reference CPU seconds in all; a forecast keeps to it strictly, a plan
  // goes beyond it for the sectors that promise to be heavy.
  SectorPricer(double budget, double allowance, bool forecast, unsigned sample_shift = DEFAULT_SAMPLE_SHIFT)
      : estimator_(sample_shift), budget_(budget), allowance_(allowance), forecast_(forecast) {}

  // Forgets the sectors seen so far.
  void restart();

  // Every estimate this pricer makes is also kept in `store` ...
  void keep_estimates_in(EstimateStore *store) { keep_in_ = store; }
  // ... and one found in `store` is taken from it rather than made again,
  // as if made here (the same counts, the same effort), so that prices and
  // the choice of sectors to estimate stay what they would be alone.
  void take_estimates_from(EstimateStore *store) { take_from_ = store; }
  // A forecast's estimates cost at most about `seconds` reference CPU
  // seconds in all, whatever its budget's share of the walk would allow.
  void limit_effort(double seconds) { effort_limit_ = seconds; }

  // The reference CPU seconds of the stretch of a worker run from `at` with
  // `sectors` sectors (see StretchEstimator::estimate): 1 from a sector start
  // is that sector, of the given extent; 0 the stretch before the first
  // sector start (always estimated). The work counts of the same stretch,
  // priced alike, are in `counts`.
  double price(const StateRecord &at, uint64_t sectors, WorkEstimate &counts,
               SectorExtent extent = SectorExtent::TopSubtree);

  // Over the sectors since the restart: the total and its variance.
  double total() const { return total_; }
  double variance() const { return variance_; }
  uint64_t sectors_seen() const { return seen_; }
  uint64_t sectors_estimated() const { return estimated_; }
  // The reference CPU seconds the estimates themselves took, by their counts.
  double effort_seconds() const { return effort_; }

 private:
  // The estimate of the stretch from `at` with `sectors` sectors, with what
  // it cost added to the effort: from the store, the one made last (a plan
  // prices the sector it cuts before again as its next unit's first), or
  // made now.
  WorkEstimate estimate(const StateRecord &at, uint64_t sectors);
  // The probability of estimating a sector beyond the first few, from
  // what its top promises (`predicted` candidates below it, and the
  // probability its margin over abundancy 2 asks for): by a plan's rule or
  // by a forecast's.
  double plan_probability(double predicted, double margin, SectorExtent extent) const;
  double forecast_probability(double margin, SectorExtent extent) const;

  StretchEstimator estimator_;
  EstimateStore *keep_in_ = nullptr, *take_from_ = nullptr;
  EstimateStore last_made_;  // the estimate made last, alone
  double budget_, allowance_;
  double effort_limit_ = HUGE_VAL;
  bool forecast_;
  uint64_t seen_ = 0, estimated_ = 0;
  double effort_ = 0;
  // What estimating every sector seen would have cost, as sampled: each
  // estimate's effort over its probability.
  double effort_of_all_ = 0;
  double total_ = 0, variance_ = 0;
  // The sectors estimated with a probability p below 1, each weighed by
  // (1 - p) / p and by how recent it is, and the sum of those weights: their
  // weighted mean is the price of a sector left out.
  WorkEstimate pool_;
  double pool_divisors_squared_ = 0;  // their divisor counts squared, weighed alike
  double pool_weight_ = 0;
  // The candidates predicted below the tops of the sectors seen, summed.
  double predicted_sum_ = 0;
};
