// The sampled walk behind a cost estimate, and the model that prices its
// counts. The walk is the worker's own (search/walk.h) with a counting test
// in place of the weirdness test: it follows the same slots, and every
// candidate it meets is one the worker tests. Below the top of each sector
// it enters a subtree only with probability 2^-shift and weighs what it
// counts there by the inverse, so the counts are unbiased and the walk costs
// a small share of the worker's.
#include "tools/cost_model.h"

#include <algorithm>
#include <cmath>

#include "search/walk.h"
#include "tools/result_file.h"

namespace {

// Least-squares fit of the worker's CPU seconds on the reference host to the
// exact counts of measured units (see docs/cost-model.md, "Fitting").
constexpr double SECONDS_PER_SECTOR = 1e-5;
constexpr double SECONDS_PER_TESTED = 1.6e-7;
constexpr double SECONDS_PER_DIVISOR = 0.0;
constexpr double SECONDS_PER_NODE = 0.0;
constexpr double SECONDS_PER_PRIME_STEP = 1.5e-8;

// What the counting walk itself costs on the reference host (fitted to its
// measured CPU time over the same units).
constexpr double EFFORT_SECONDS_PER_RUN = 2e-5;
constexpr double EFFORT_SECONDS_PER_TESTED = 2e-9;
constexpr double EFFORT_SECONDS_PER_NODE = 5e-8;
constexpr double EFFORT_SECONDS_PER_PRIME_STEP = 5e-9;

uint64_t mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  h ^= h >> 31;
  h *= 0xbf58476d1ce4e5b9ULL;
  h ^= h >> 29;
  return h;
}

// The counting walk's state: the weight of each open subtree by depth.
// A subtree whose slot is expected to test this many candidates is always
// walked; one expecting fewer is walked with a probability in proportion.
constexpr double ALWAYS_WALKED = 256;

struct Sampler {
  unsigned shift;
  long double upper;
  uint64_t sector_starts_left;
  WorkEstimate counts;
  WorkEstimate effort;      // what this walk itself did, unweighted
  const Tally *steps;       // the walk's prime steps
  uint64_t steps_seen = 0;  // prime steps already weighed
  double last_weight = 1;   // the weight of the node that ran at the last look

  // Weighs the prime steps since the last look. They ran in the node seen
  // then, in nodes entered below it since, or in the node running now: taken
  // at the larger of the two weights, since the steps of a loop far exceed
  // the one step between two of its subtrees.
  void weigh_steps(double now) {
    const uint64_t total = steps->total;
    const double w = std::max(last_weight, now);
    counts.prime_steps += w * static_cast<double>(total - steps_seen);
    steps_seen = total;
    last_weight = now;
  }
  double weight[SLOT_COUNT + 1];
  bool sampled_level[SLOT_COUNT + 1];  // the entry at this depth lies below a sector's top

  void add_candidate(const SearchState &s) {
    double tau = 1;
    for (uint32_t i = 1; i <= s.slotptr; ++i) tau *= static_cast<double>(s.exponent[i] + 1);
    const double w = weight[s.slotptr];
    weigh_steps(w);
    effort.tested += 1;
    counts.tested += w;
    counts.divisors += w * tau;
  }

  static WalkStep at_entry(SearchState &s, bool sector_start, void *self) {
    Sampler &m = *static_cast<Sampler *>(self);
    m.weigh_steps(m.weight[s.slotptr - 1]);
    m.weight[s.slotptr] = 1;
    m.sampled_level[s.slotptr] = false;
    if (!sector_start) return WalkStep::Go;
    m.counts.sectors += 1;
    return --m.sector_starts_left == 0 ? WalkStep::Stop : WalkStep::Go;
  }

  static bool enter_inner(SearchState &s, unsigned depth, void *self) {
    Sampler &m = *static_cast<Sampler *>(self);
    m.weigh_steps(m.weight[depth - 1]);
    if (depth < s.slotptr) {
      // On the start's own path, met again on the way down: walked whole.
      m.weight[depth] = 1;
      m.sampled_level[depth] = false;
      return true;
    }
    double w = m.weight[depth - 1];
    if (m.sampled_level[depth - 1]) {
      // Below a sector's top: walk this subtree with a probability that
      // grows with the candidates its own slot is expected to test.
      const double p = m.walk_probability(s, depth);
      if (p < 1) {
        uint64_t h = 0x243f6a8885a308d3ULL;
        for (unsigned i = 1; i < depth; ++i) h = mix(h, s.prime[i] * 64 + s.exponent[i]);
        if (static_cast<double>(h >> 11) * 0x1.0p-53 >= p) return false;
        w /= p;
      }
    }
    m.weight[depth] = w;
    m.sampled_level[depth] = true;
    m.counts.nodes += w;
    m.effort.nodes += 1;
    m.last_weight = w;  // the steps from here on run in this subtree
    return true;
  }

  // The next slot of a node with the prefix m (slots 1..depth-1) tests m*b
  // for the primes b from the bound up to sigma(m)/(2m - sigma(m)), where
  // m*b stops being abundant, and no further than the room: their number
  // predicts most of what the subtree tests. Nodes that expect many are
  // always walked, the rest with probability 2^-shift.
  double walk_probability(const SearchState &s, unsigned depth) const {
    const double floor = 1.0 / static_cast<double>(uint64_t{1} << shift);
    if (shift == 0) return 1;
    long double product = 1, sigma = 1;
    for (unsigned i = 1; i < depth; ++i) {
      const long double p = static_cast<long double>(s.prime[i]);
      long double power = 1, sum = 1;
      for (uint32_t e = 0; e < s.exponent[i]; ++e) {
        power *= p;
        sum += power;
      }
      product *= power;
      sigma *= sum;
    }
    const long double deficit = 2 * product - sigma;
    if (deficit <= 0) return 1;
    const long double top = std::min(sigma / deficit, upper / product);
    const long double bottom =
        std::max(static_cast<long double>(s.prime[depth - 1]), (sigma - static_cast<long double>(s.excess_bound)) / deficit);
    if (top <= bottom || top < 3) return floor;
    const long double expected = (top - bottom) / std::log(top);
    return std::min(1.0, std::max(floor, static_cast<double>(expected / ALWAYS_WALKED)));
  }

  static void test_native(SearchState &s, U128 n, U128 sigma) {
    if (sigma - 2 * n > s.excess_bound) return;
    active->add_candidate(s);
  }

  static void test_big(SearchState &s) {
    mpz_t abundance;
    mpz_init(abundance);
    mpz_sub(abundance, s.sigma[s.slotptr], s.product[s.slotptr]);
    mpz_sub(abundance, abundance, s.product[s.slotptr]);
    const bool tested = mpz_cmp_u64(abundance, s.excess_bound) <= 0;
    mpz_clear(abundance);
    if (tested) active->add_candidate(s);
  }

  // The test hooks get no context: the sampler of the walk under way.
  static thread_local Sampler *active;
};

thread_local Sampler *Sampler::active = nullptr;

}  // namespace

double reference_cpu_seconds(const WorkEstimate &w) {
  return SECONDS_PER_SECTOR * w.sectors + SECONDS_PER_TESTED * w.tested + SECONDS_PER_DIVISOR * w.divisors +
         SECONDS_PER_NODE * w.nodes + SECONDS_PER_PRIME_STEP * w.prime_steps;
}

double estimate_seconds(const WorkEstimate &effort) {
  return EFFORT_SECONDS_PER_RUN * effort.sectors + EFFORT_SECONDS_PER_TESTED * effort.tested +
         EFFORT_SECONDS_PER_NODE * effort.nodes + EFFORT_SECONDS_PER_PRIME_STEP * effort.prime_steps;
}

WorkEstimate StretchEstimator::estimate(const StoredState &start, uint64_t sectors) {
  prepare_tables();
  s_.reset();
  load_state(s_, start, false);
  s_.resume_take_back = false;
  Sampler m;
  m.shift = shift_;
  m.upper = static_cast<long double>(mpz_get_d(s_.upperbound));
  m.sector_starts_left = sectors + 1;
  for (unsigned d = 0; d <= SLOT_COUNT; ++d) {
    m.weight[d] = 1;
    m.sampled_level[d] = false;
  }
  Sampler::active = &m;
  WalkHooks hooks{Sampler::at_entry, &m, Sampler::test_big, Sampler::test_native};
  hooks.enter_inner = Sampler::enter_inner;
  m.steps = &s_.prime_steps;
  walk(s_, hooks);
  Sampler::active = nullptr;
  m.weigh_steps(m.last_weight);
  m.effort.prime_steps = static_cast<double>(s_.prime_steps.total);
  m.effort.sectors = 1;
  effort_ = m.effort;
  // The start's own sector start was counted with the rest; a stretch holds
  // the sector starts it walks from, not the one it stops at.
  if (m.sector_starts_left == 0) m.counts.sectors -= 1;
  return m.counts;
}

namespace {
// Sectors always estimated after a restart, before sampling may begin.
constexpr uint64_t SECTORS_ALWAYS_ESTIMATED = 8;

uint64_t path_hash(const StoredState &st) {
  uint64_t h = 0x13198a2e03707344ULL;
  for (uint32_t i = 1; i < st.slots; ++i) h = mix(h, st.slot[i].prime * 64 + st.slot[i].exponent);
  return h;
}
}  // namespace

void SectorPricer::restart() {
  seen_ = estimated_ = 0;
  priced_ = effort_ = total_ = variance_ = 0;
  counted_ = WorkEstimate();
}

double SectorPricer::price(const StoredState &at, uint64_t sectors, WorkEstimate &counts) {
  double p = 1;
  if (sectors > 0) {
    ++seen_;
    if (estimated_ >= SECTORS_ALWAYS_ESTIMATED && effort_ > 0) p = std::min(1.0, budget_ * priced_ / effort_);
    // The least probability still lets the mean see a sector now and then.
    p = std::max(p, 1e-6);
    if (p < 1 && static_cast<double>(mix(path_hash(at), sectors) >> 11) * 0x1.0p-53 >= p) {
      const double n = static_cast<double>(estimated_);
      counts = WorkEstimate();
      counts.sectors = 1;
      counts.tested = counted_.tested / n;
      counts.divisors = counted_.divisors / n;
      counts.nodes = counted_.nodes / n;
      counts.prime_steps = counted_.prime_steps / n;
      return priced_ / n;
    }
  }
  counts = estimator_.estimate(at, sectors);
  const double cost = reference_cpu_seconds(counts);
  effort_ += estimate_seconds(estimator_.effort());
  if (sectors == 0) {
    total_ += cost;
    return cost;
  }
  ++estimated_;
  priced_ += cost;
  counted_ += counts;
  total_ += cost / p;
  variance_ += (1 - p) / (p * p) * cost * cost;
  return cost;
}
