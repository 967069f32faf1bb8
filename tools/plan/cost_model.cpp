// The sampled walk behind a cost estimate, and the model that prices its
// counts. The walk is the worker's own (search/walk.h) with a counting test
// in place of the weirdness test: it follows the same slots, and every
// candidate it meets is one the worker tests. Below the top of each sector
// it enters a subtree only with probability 2^-shift and weighs what it
// counts there by the inverse, so the counts are unbiased and the walk costs
// a small share of the worker's.
#include "tools/plan/cost_model.h"

#include <algorithm>
#include <cmath>

#include "primes/prime_table.h"
#include "search/walk.h"
#include "tools/common/result_file.h"

namespace {

// Least-squares fit (relative error) of the worker's CPU seconds on the
// reference host to the counts the counting walk gives for 70 measured units
// at ten places (bench/cost-model/cost_refit.py on bench/cost-model/data/cost-fit-other-places.csv),
// scaled so that the median unit there runs at its estimate. A node (a
// prefix whose next slot the walk enters) costs about half a candidate, and
// more the wider the walk's numbers: the worker sets up the prefix's room
// and divisors there, which the consecutive candidates of its slot share.
// A prime step comes out at nothing beyond the candidates and nodes it leads
// to; it is held at about 1 ns, so that a stretch that only scans is never
// priced as free (at that price no fitted unit moves by more than 7 %).
// A divisor of a node's prefix merged (the node divisors) came out at 2e-8
// s, and a wide node at 5e-8 s (2.07e-7 before, when the wide nodes carried
// those merges at 10^24 and 10^28), set with the other prices held on 133
// units at 22 places measured with the worker of its last speed round
// (bench/cost-model/README.md, "The node divisors"): where nodes test few
// candidates each and their prefixes hold hundreds of divisors (early in
// 10^21, parts of 10^18) the worker ran 2 to 4 times the estimate without
// them, and the whole 10^15 walk, counted exactly, 1.44 times.
constexpr double SECONDS_PER_SECTOR = 0.0;
constexpr double SECONDS_PER_TESTED = 2.218e-7;
constexpr double SECONDS_PER_DIVISOR = 1.053e-10;
constexpr double SECONDS_PER_NODE = 1.008e-7;
constexpr double SECONDS_PER_WIDE_NODE = 5e-8;
constexpr double SECONDS_PER_NODE_DIVISOR = 2e-8;
constexpr double SECONDS_PER_PRIME_STEP = 1.117e-9;

// How many 32-bit words a walk's numbers take past 64 bits, as a fraction:
// what a wide node is weighed by.
double words_past_64_bits(double upper) { return std::max(0.0, (std::log2(upper) - 64) / 32); }

// What the counting walk itself costs on the reference host: fitted to the
// CPU time of the estimates themselves, timed one by one inside plans of six
// 6 s units at eleven places from 10^13 to 10^28 (docs/cost-model.md), the
// prime step held at its earlier price. A node costs ten candidates: the
// walk works out each subtree's expectation, with its logarithms, there.
constexpr double EFFORT_SECONDS_PER_RUN = 1.1e-5;
constexpr double EFFORT_SECONDS_PER_TESTED = 1.2e-8;
constexpr double EFFORT_SECONDS_PER_NODE = 1.23e-7;
constexpr double EFFORT_SECONDS_PER_PRIME_STEP = 5e-9;

uint64_t mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  h ^= h >> 31;
  h *= 0xbf58476d1ce4e5b9ULL;
  h ^= h >> 29;
  return h;
}

// The prefix of slots 1..depth-1 in doubles: the product m, sigma(m) and the
// divisor count. An estimate needs no more than their leading digits.
struct Prefix {
  double product = 1, sigma = 1, tau = 1;
};
// The prefix m times slot i's prime power.
Prefix times_slot(Prefix m, const StateRecord &s, unsigned i) {
  const double p = static_cast<double>(s.prime[i]);
  double power = p, sum = 1 + p;
  for (uint32_t k = 1; k < s.exponent[i]; ++k) {
    power *= p;
    sum += power;
  }
  m.product *= power;
  m.sigma *= sum;
  m.tau *= s.exponent[i] + 1;
  return m;
}

Prefix prefix_of(const StateRecord &s, unsigned depth) {
  Prefix m;
  for (unsigned i = 1; i < depth; ++i) m = times_slot(m, s, i);
  return m;
}

// The prefixes along the path last asked for, each slot's prime power
// multiplied in once, with what the walk's decisions need of each: the
// path's hash and two logarithms. The walk asks at every node, and a node
// differs from the one before in a slot or two near its end, so working them
// out anew (a loop over every slot and its exponent, and a hash of them all)
// was most of what a deep walk spent per node. They are made in the same
// order as prefix_of's, so they are the same numbers to the last bit.
class PrefixPath {
 public:
  struct Level {
    Prefix m;
    uint64_t hash = PATH_HASH_SEED;  // of slots 1..d-1
    // log(max(room, 1)) and log(sigma(m) / m / 2), once asked for
    double log_room = 0, log_half_abundancy = 0;
    bool logs_made = false;
  };
  static constexpr uint64_t PATH_HASH_SEED = 0x243f6a8885a308d3ULL;

  // The prefix of slots 1..depth-1 of `s`.
  Level &of(const StateRecord &s, unsigned depth) {
    unsigned i = 1;
    const unsigned same_up_to = std::min(known_, depth);
    while (i < same_up_to && prime_[i] == s.prime[i] && exponent_[i] == s.exponent[i]) ++i;
    if (i == depth) return at_[depth];
    for (; i < depth; ++i) {
      prime_[i] = s.prime[i];
      exponent_[i] = s.exponent[i];
      Level &next = at_[i + 1];
      next.m = times_slot(at_[i].m, s, i);
      next.hash = mix(at_[i].hash, s.prime[i] * 64 + s.exponent[i]);
      next.logs_made = false;
    }
    known_ = depth;
    return at_[depth];
  }

  static void make_logs(Level &l, double upper) {
    if (l.logs_made) return;
    l.log_room = std::log(std::max(upper / l.m.product, 1.0));
    l.log_half_abundancy = std::log(l.m.sigma / l.m.product / 2);
    l.logs_made = true;
  }

 private:
  // at_[d] is the prefix of slots 1..d-1, for d up to known_, made from the
  // slots kept beside it.
  Level at_[SLOT_COUNT + 1];
  uint64_t prime_[SLOT_COUNT + 1] = {};
  uint32_t exponent_[SLOT_COUNT + 1] = {};
  unsigned known_ = 1;
};

// How far above 2 the abundancy of a candidate below the prefix m may reach,
// as a log: it multiplies m by k primes of at least b with b^k within the
// room, so its abundancy is at most sigma(m)/m * (b/(b-1))^k. Above 0 the
// subtree may test something; the wider the margin, the more.
double reach_from(double log_half_abundancy, double log_room, double b) {
  const double k = std::floor(log_room / std::log(b));
  return log_half_abundancy + k * std::log(b / (b - 1));
}

// The slot after a prefix m (its last prime `last_prime`) tests m*b for the
// primes b above it up to sigma(m)/(2m - sigma(m)), where m*b stops being
// abundant, no further than the room, and no lower than where m*b's
// abundance comes within the bound: their number predicts most of what the
// subtree below m tests.
struct NextSlot {
  bool deficient = false;      // m is not abundant yet (else nothing below it is tested)
  double bottom = 0, top = 0;  // the slot's candidates are the primes between
  double room = 0;             // upper / m
  double tested = 0;           // about how many of them, 0 when none
};
NextSlot next_slot(const Prefix &m, double upper, double last_prime, double abundance_bound) {
  NextSlot n;
  // 2m - sigma(m) loses digits when m is nearly abundant, which an
  // estimate can bear.
  const double deficit = 2 * m.product - m.sigma;
  if (deficit <= 0) return n;
  n.room = upper / m.product;
  const double top = std::min(m.sigma / deficit, n.room);
  n.bottom = std::max(last_prime, (m.sigma - abundance_bound) / deficit);
  n.deficient = true;
  if (top <= n.bottom || top < 3) return n;
  n.top = top;
  n.tested = (top - n.bottom) / std::log(top);
  return n;
}

// The counting walk's state: the weight of each open subtree by depth.
// A subtree is walked with a probability in proportion to the candidates
// its slot is expected to test, this many making it certain ...
constexpr double ALWAYS_WALKED = 2048;
// ... though one expected to test this many is counted from its expectation
// instead of walked.
constexpr double COUNTED_NOT_WALKED = 1024;
// A subtree whose candidates may reach this far above abundancy 2 (as a log)
// is always walked, one reaching less in proportion: the margin predicts how
// many of its candidates turn abundant. (Both thresholds trade the variance
// of a sector's estimate against its cost: doubling them from 1024 and 0.1
// took the estimates of a 10^13 plan from about 1.2% of its work to 0.8%,
// and doubling them again to 0.5% put single heavy sectors of 10^12 40% off.)
constexpr double REACH_ALWAYS_WALKED = 0.2;

// The number of primes between a and b, as the logarithmic integral from a
// to b (Simpson's rule on t = e^u, whose integrand e^u/u is smooth): within
// a fraction of a per cent of the true count over the long runs of primes
// it is used for.
double primes_between(double a, double b) {
  a = std::max(a, 2.0);
  if (b <= a) return 0;
  const double ua = std::log(a), ub = std::log(b);
  const int n = 2 * static_cast<int>(std::ceil((ub - ua) / 0.5));
  const double h = (ub - ua) / n;
  double sum = 0;
  for (int i = 0; i <= n; ++i) {
    const double u = ua + i * h;
    sum += (i == 0 || i == n ? 1 : i % 2 ? 4 : 2) * std::exp(u) / u;
  }
  return sum * h / 3;
}

struct Sampler {
  unsigned shift;
  double upper;
  uint64_t sector_starts_left;
  WorkEstimate counts;
  WorkEstimate effort;      // what this walk itself did, unweighted
  const Tally *steps;       // the walk's prime steps
  uint64_t steps_seen = 0;  // prime steps already weighed
  double last_weight = 1;   // the weight of the node that ran at the last look

  // Weighs the prime steps since the last look. They ran in the node seen
  // then, in nodes entered below it since, or in the node running now: taken
  // at the larger of the two weights, since the steps of a loop far exceed
  // the one step between two of its subtrees. They are scan steps when the
  // slot that stepped last (`slot`) has gone past the prime table: the
  // steps since the last look are nearly all that slot's.
  void weigh_steps(double now, const SearchState &s, uint32_t slot) {
    const uint64_t total = steps->total;
    const double w = std::max(last_weight, now);
    const double n = w * static_cast<double>(total - steps_seen);
    counts.prime_steps += n;
    if (s.next_prime[slot] > TABLE_LAST_PRIME) {
      counts.scan_steps += n;
      effort.scan_steps += static_cast<double>(total - steps_seen);
    }
    steps_seen = total;
    last_weight = now;
  }
  PrefixPath path;
  double weight[SLOT_COUNT + 1];
  bool sampled_level[SLOT_COUNT + 1];  // the entry at this depth lies below a sector's top
  // The divisor count of slots 1..d-1, the prefix of every candidate at
  // slot d: those slots stay as they are while the walk is inside the call
  // at depth d, so it is worked out once per call (marked stale as the call
  // is entered) rather than once per candidate, the bulk of the calls.
  double prefix_tau[SLOT_COUNT + 1];
  bool prefix_stale[SLOT_COUNT + 1];
  // Whether a candidate of the call at depth d has been tested yet: the
  // worker merges the prefix's divisors for the first one.
  bool prefix_merged[SLOT_COUNT + 1];

  double divisors_of(const SearchState &s) {
    const uint32_t a = s.slotptr;
    if (a <= 2 || prefix_stale[a]) {
      double tau = 1;
      for (uint32_t i = 1; i < a; ++i) tau *= static_cast<double>(s.exponent[i] + 1);
      prefix_tau[a] = tau;
      prefix_stale[a] = false;
    }
    return prefix_tau[a] * static_cast<double>(s.exponent[a] + 1);
  }

  // The divisor count of slots 1..depth-1, the prefix of a node at `depth`.
  static double prefix_divisors(const SearchState &s, unsigned depth) {
    double tau = 1;
    for (unsigned i = 1; i < depth; ++i) tau *= static_cast<double>(s.exponent[i] + 1);
    return tau;
  }

  // The subtrees entered by chance that are still open, by depth (all on
  // the walk's current path): whether one is, the divisor count when it was
  // entered, and its probability. When one ends, what it added is known, C,
  // and (1 - p) C^2 estimates the variance its draw adds to the count (the
  // Horvitz-Thompson variance of one subtree, estimated from the sample).
  bool chance_open[SLOT_COUNT + 1];
  double chance_divisors[SLOT_COUNT + 1];
  double chance_p[SLOT_COUNT + 1];
  unsigned deepest_chance = 0;  // the deepest open one, 0 when none is

  // The walk is in the call at `depth` (a candidate of its slot): every
  // subtree entered by chance below it has ended.
  void end_chance_subtrees(unsigned depth) {
    for (unsigned d = deepest_chance; d > depth; --d) {
      if (!chance_open[d]) continue;
      const double c = counts.divisors - chance_divisors[d];
      counts.divisors_variance += (1 - chance_p[d]) * c * c;
      chance_open[d] = false;
    }
    deepest_chance = std::min(deepest_chance, depth);
    while (deepest_chance > 0 && !chance_open[deepest_chance]) --deepest_chance;
  }

  void add_candidate(const SearchState &s) {
    if (deepest_chance > s.slotptr) end_chance_subtrees(s.slotptr);
    const double tau = divisors_of(s);
    const double w = weight[s.slotptr];
    if (!prefix_merged[s.slotptr]) {
      counts.node_divisors += w * prefix_tau[s.slotptr];
      prefix_merged[s.slotptr] = true;
    }
    weigh_steps(w, s, s.slotptr);
    effort.tested += 1;
    counts.tested += w;
    counts.divisors += w * tau;
  }

  static WalkStep at_entry(SearchState &s, bool sector_start, void *self) {
    Sampler &m = *static_cast<Sampler *>(self);
    if (m.deepest_chance >= s.slotptr) m.end_chance_subtrees(s.slotptr - 1);
    m.weigh_steps(m.weight[s.slotptr - 1], s, s.slotptr - 1);
    m.prefix_stale[s.slotptr] = true;
    m.prefix_merged[s.slotptr] = false;
    m.weight[s.slotptr] = 1;
    m.sampled_level[s.slotptr] = false;
    if (!sector_start) return WalkStep::Go;
    m.counts.sectors += 1;
    return --m.sector_starts_left == 0 ? WalkStep::Stop : WalkStep::Go;
  }

  static bool enter_inner(SearchState &s, unsigned depth, void *self) {
    Sampler &m = *static_cast<Sampler *>(self);
    if (m.deepest_chance >= depth) m.end_chance_subtrees(depth - 1);
    m.weigh_steps(m.weight[depth - 1], s, depth - 1);
    m.effort.nodes += 1;
    if (depth < s.slotptr) {
      // On the start's own path, met again on the way down: walked whole.
      m.weight[depth] = 1;
      m.sampled_level[depth] = false;
      return true;
    }
    double w = m.weight[depth - 1];
    const bool below_top = m.sampled_level[depth - 1];
    if (m.shift > 0) {
      // A slot expected to test very many candidates is counted from that
      // expectation instead of walked: below a sector's top, where its
      // subtrees are left out of the count (they are sampled elsewhere), and
      // at the top itself when its candidates have no subtrees, so that the
      // count is the slot's whole (a sector far into a large walk can be one
      // such slot of 10^9 numbers to scan).
      const Expectation e = m.expect(s, depth);
      if (e.tested >= COUNTED_NOT_WALKED && (below_top || e.leaves_only)) {
        const Expectation::Count c = e.count();
        m.counts.tested += w * c.tested;
        m.counts.divisors += w * c.tested * e.divisors_each;
        m.counts.prime_steps += w * c.prime_steps;
        m.counts.scan_steps += w * c.scan_steps;
        m.counts.nodes += w;
        if (c.tested > 0) m.counts.node_divisors += w * m.prefix_divisors(s, depth);
        return false;
      }
      // Below a sector's top: walk this subtree with a probability that
      // grows with the candidates its own slot is expected to test.
      // (The reach, three logarithms, is only worked out when the count
      // leaves the subtree to chance.)
      if (below_top && e.tested < ALWAYS_WALKED) {
        const double floor = 1.0 / static_cast<double>(uint64_t{1} << m.shift);
        const double p = std::min(1.0, std::max({floor, e.tested / ALWAYS_WALKED, m.reach(e) / REACH_ALWAYS_WALKED}));
        if (p < 1) {
          if (static_cast<double>(e.prefix->hash >> 11) * 0x1.0p-53 >= p) return false;
          w /= p;
          m.chance_open[depth] = true;
          m.chance_divisors[depth] = m.counts.divisors;
          m.chance_p[depth] = p;
          m.deepest_chance = depth;
        }
      }
    }
    m.weight[depth] = w;
    m.sampled_level[depth] = true;
    m.counts.nodes += w;
    m.last_weight = w;  // the steps from here on run in this subtree
    return true;
  }

  // What the next slot of a node (next_slot, from the node's prefix, slots
  // 1..depth-1) is expected to test, and what the walk decides by it.
  struct Expectation {
    double tested = 0;  // a rough count, enough to decide what to walk
    double divisors_each = 0;
    PrefixPath::Level *prefix = nullptr;  // slots 1..depth-1
    bool deficient = false;               // the prefix is not abundant yet (else nothing below it is tested)
    bool leaves_only = false;             // nothing in the slot goes on to a subtree or a higher power of its prime
    double bottom = 0, top = 0;           // the slot's candidates are the primes between

    // The slot's own counts: its candidates (the primes between bottom and
    // top) and its prime steps.
    struct Count {
      double tested = 0, prime_steps = 0, scan_steps = 0;
    };
    Count count() const {
      Count c;
      if (tested <= 0) return c;
      const double table_end = static_cast<double>(TABLE_LAST_PRIME);
      c.tested = primes_between(bottom, top);
      c.prime_steps = primes_between(bottom, std::min(top, table_end));
      // Past the table a step is an odd number passed over on the way to
      // the next prime.
      const double from = std::max(bottom, table_end);
      if (top > from) {
        c.scan_steps = std::max(0.0, (top - from) / 2 - primes_between(from, top));
        c.prime_steps += c.scan_steps;
      }
      return c;
    }
  };
  Expectation expect(const SearchState &s, unsigned depth) {
    Expectation e;
    PrefixPath::Level &level = path.of(s, depth);
    const Prefix &m = level.m;
    e.prefix = &level;
    const NextSlot n =
        next_slot(m, upper, static_cast<double>(s.prime[depth - 1]), static_cast<double>(s.abundance_bound));
    e.deficient = n.deficient;
    e.bottom = n.bottom;
    if (n.tested == 0) return e;
    e.tested = n.tested;
    e.divisors_each = 2 * m.tau;
    e.top = n.top;
    // Every m*b up to the top is abundant, tested and closed; past it m*b
    // is deficient and goes on to m*b*b' or m*b^2 only while b^2 is within
    // the room.
    e.leaves_only = n.top * n.top > n.room;
    return e;
  }

  // How far above abundancy 2 the candidates below the node may reach, as a
  // log (reach_from): above 0 its subtree may test something.
  double reach(const Expectation &e) const {
    if (!e.deficient) return 0;
    PrefixPath::make_logs(*e.prefix, upper);
    return reach_from(e.prefix->log_half_abundancy, e.prefix->log_room, std::max(e.bottom, 3.0));
  }

  static void test(SearchState &s, U128, U128 abundance) {
    if (abundance <= s.abundance_bound) active->add_candidate(s);
  }

  // The test hooks get no context: the sampler of the walk under way.
  static thread_local Sampler *active;
};

thread_local Sampler *Sampler::active = nullptr;

}  // namespace

double reference_cpu_seconds(const WorkEstimate &w) {
  return SECONDS_PER_SECTOR * w.sectors + SECONDS_PER_TESTED * w.tested + SECONDS_PER_DIVISOR * w.divisors +
         SECONDS_PER_NODE * w.nodes + SECONDS_PER_WIDE_NODE * w.wide_nodes +
         SECONDS_PER_NODE_DIVISOR * w.node_divisors + SECONDS_PER_PRIME_STEP * w.prime_steps;
}

double estimate_seconds(const WorkEstimate &effort) {
  return EFFORT_SECONDS_PER_RUN * effort.sectors + EFFORT_SECONDS_PER_TESTED * effort.tested +
         EFFORT_SECONDS_PER_NODE * effort.nodes + EFFORT_SECONDS_PER_PRIME_STEP * effort.prime_steps;
}

WorkEstimate StretchEstimator::estimate(const StateRecord &start, uint64_t sectors) {
  prepare_tables();
  load_state(s_, start, false);
  Sampler m;
  m.shift = shift_;
  m.upper = mpz_get_d(s_.upperbound);
  m.sector_starts_left = sectors + 1;
  for (unsigned d = 0; d <= SLOT_COUNT; ++d) {
    m.weight[d] = 1;
    m.sampled_level[d] = false;
    m.prefix_stale[d] = true;
    m.prefix_merged[d] = false;
    m.chance_open[d] = false;
  }
  Sampler::active = &m;
  WalkHooks hooks{Sampler::at_entry, &m, Sampler::test};
  hooks.enter_inner = Sampler::enter_inner;
  m.steps = &s_.primepoint;
  walk(s_, hooks);
  Sampler::active = nullptr;
  m.end_chance_subtrees(0);
  m.weigh_steps(m.last_weight, s_, s_.slotptr > 0 ? s_.slotptr - 1 : 0);
  m.effort.prime_steps = static_cast<double>(s_.primepoint.total);
  m.effort.sectors = 1;
  effort_ = m.effort;
  m.counts.wide_nodes = m.counts.nodes * words_past_64_bits(m.upper);
  // The start's own sector start was counted with the rest; a stretch holds
  // the sector starts it walks from, not the one it stops at.
  if (m.sector_starts_left == 0) m.counts.sectors -= 1;
  return m.counts;
}

namespace {
uint64_t path_hash(const StateRecord &st) {
  uint64_t h = 0x13198a2e03707344ULL;
  for (uint32_t i = 1; i < st.slotptr; ++i) h = mix(h, st.prime[i] * 64 + st.exponent[i]);
  return h;
}

// A sector whose candidates may reach this far above abundancy 2 (as a log,
// from its top's prefix, room and last prime) has a margin that asks for it
// to be estimated always (a forecast: as often as its budget allows); one
// reaching less in proportion, never below LEAST_SECTOR_PROBABILITY.
constexpr double REACH_ALWAYS_ESTIMATED = 0.5;
constexpr double LEAST_SECTOR_PROBABILITY = 1.0 / 256;
// A plan's price of a sector left out follows the sectors sampled last:
// each earlier one counts this much less than the one after it, so that the
// price keeps up with a walk whose sectors grow or shrink along a unit (the
// plain mean of a unit's samples lagged, and missed units by a factor of 2
// where the sectors grew steadily).
constexpr double POOL_DECAY = 0.8;
// Sectors always estimated after a restart, before the estimates' own cost
// is known.
constexpr uint64_t SECTORS_ALWAYS_ESTIMATED = 8;

// What a sector's start shows of its top, worked out once per sector: the
// prefix of slots 1..slotptr-1 (the top's prime power the last of them),
// the room above it and the top's prime. At the start of a walk (no slot)
// there is no top to judge by.
struct SectorTop {
  bool none = true;
  Prefix m;
  double upper = 0, top_prime = 0, abundance_bound = 0;

  explicit SectorTop(const StateRecord &at) {
    if (at.slotptr <= 1) return;
    none = false;
    m = prefix_of(at, at.slotptr);
    upper = mpz_get_d(at.upperbound);
    top_prime = static_cast<double>(at.prime[at.slotptr - 1]);
    abundance_bound = static_cast<double>(at.abundance_bound);
  }

  // The probability its margin over abundancy 2 asks for (see
  // REACH_ALWAYS_ESTIMATED).
  double margin_probability() const {
    if (none) return 1;
    const double room = upper / m.product;
    const double b = std::max(3.0, top_prime + 2);
    const double reach = reach_from(std::log(m.sigma / m.product / 2), std::log(std::max(room, 1.0)), b);
    return std::min(1.0, std::max(LEAST_SECTOR_PROBABILITY, reach / REACH_ALWAYS_ESTIMATED));
  }

  // About how many candidates the slot below the top tests: of all that
  // the start shows, what best tells a heavy sector from a light one (on
  // the sectors of 6 s units at 10^21, 10^24 and 10^28 the mean cost grew
  // with it by orders of magnitude, where the margin told them apart
  // hardly at all).
  double predicted_candidates() const {
    if (none) return 0;
    return next_slot(m, upper, top_prime, abundance_bound).tested;
  }
};
}  // namespace

namespace {
std::string store_key(const StateRecord &at, uint64_t sectors) { return path_text(at) + "+" + std::to_string(sectors); }
}  // namespace

const EstimateStore::Entry *EstimateStore::find(const StateRecord &at, uint64_t sectors) const {
  const auto found = entries_.find(store_key(at, sectors));
  return found == entries_.end() ? nullptr : &found->second;
}

void EstimateStore::keep(const StateRecord &at, uint64_t sectors, const Entry &e) {
  if (entries_.size() < CAPACITY) entries_[store_key(at, sectors)] = e;
}

WorkEstimate SectorPricer::estimate(const StateRecord &at, uint64_t sectors) {
  const EstimateStore::Entry *known = take_from_ != nullptr ? take_from_->find(at, sectors) : nullptr;
  if (known == nullptr) known = last_made_.find(at, sectors);
  EstimateStore::Entry made;
  if (known == nullptr) {
    made.counts = estimator_.estimate(at, sectors);
    made.effort = estimator_.effort();
    last_made_ = EstimateStore();
    last_made_.keep(at, sectors, made);
    if (keep_in_ != nullptr) keep_in_->keep(at, sectors, made);
    known = &made;
  }
  effort_ += estimate_seconds(known->effort);
  return known->counts;
}

SectorExtent sector_extent(const StateRecord &start, const StateRecord *next) {
  if (next == nullptr) return SectorExtent::WalkEnd;
  // The top is slot slotptr-1; the sector is its subtree when the next start
  // shares the slots above it (a later prime or power in the top's loop, or
  // a slot below it).
  for (uint32_t i = 1; i + 1 < start.slotptr; ++i)
    if (i >= next->slotptr || next->prime[i] != start.prime[i] || next->exponent[i] != start.exponent[i])
      return SectorExtent::ClosesLoops;
  return SectorExtent::TopSubtree;
}

void SectorPricer::restart() {
  seen_ = estimated_ = 0;
  effort_ = total_ = variance_ = 0;
  pool_ = WorkEstimate();
  pool_divisors_squared_ = 0;
  pool_weight_ = 0;
  predicted_sum_ = 0;
  effort_of_all_ = 0;
}

double SectorPricer::plan_probability(double predicted, double margin, SectorExtent extent) const {
  // A sector that closes shallower loops, which its top cannot price.
  if (extent == SectorExtent::ClosesLoops) return 1;
  // The sectors whose top promises more candidates than the mean are
  // estimated more often, the others less, in proportion, so that a heavy
  // sector is seldom left to chance.
  const double mean = predicted_sum_ / static_cast<double>(seen_);
  const double heavier = mean > 0 ? (1 + predicted / mean) / 2 : 1;
  // The rate that would have cost the budget on the sectors seen so far:
  // the budget's share of their cost over what estimating every one of them
  // would have cost, both as sampled (each estimate weighed by the inverse
  // of its probability). Both grow alike with a heavy sector, so one that
  // was costly to estimate does not starve the rest. (The budget over the
  // effort actually spent, as the forecast's rule has it, settles where
  // that effort is the budget over the probability: at 10^28, 8 times the
  // budget.) The heavier sectors also cost more to estimate, so the effort
  // comes out at up to about twice the budget.
  const double rate = (budget_ * total_ + allowance_) / effort_of_all_ * heavier;
  return std::min(1.0, std::max(rate, margin));
}

double SectorPricer::forecast_probability(double margin, SectorExtent extent) const {
  // As often as the budget allows, judged by the effort spent so far, and
  // more often when the sector promises to be heavy: its top's margin is
  // wide, or it closes shallower loops; the budget thins even those.
  const double within_budget = std::min(budget_ * total_ + allowance_, effort_limit_) / effort_;
  const double heavy = extent == SectorExtent::ClosesLoops ? 1 : margin;
  return std::min(1.0, std::max(heavy, within_budget)) * std::min(1.0, within_budget);
}

double SectorPricer::price(const StateRecord &at, uint64_t sectors, WorkEstimate &counts, SectorExtent extent) {
  double p = 1;
  if (sectors > 0) {
    ++seen_;
    const SectorTop top(at);
    double predicted = 0;
    if (!forecast_) {
      predicted = top.predicted_candidates();
      predicted_sum_ += predicted;
    }
    // The first few are always estimated, so that the share of their cost
    // that estimating takes is known before the budget rules: a forecast
    // without an allowance that thinned from the first sector on would price
    // its walk by the stretch before the first sector start alone. The walk's
    // last sector, which holds the rest of the walk, is always estimated.
    if (extent != SectorExtent::WalkEnd && estimated_ >= SECTORS_ALWAYS_ESTIMATED && effort_ > 0)
      p = forecast_ ? forecast_probability(top.margin_probability(), extent)
                    : plan_probability(predicted, top.margin_probability(), extent);
    p = std::max(p, 1e-6);
    const bool drawn = p >= 1 || static_cast<double>(mix(path_hash(at), sectors) >> 11) * 0x1.0p-53 < p;
    if (!drawn && forecast_) {
      counts = WorkEstimate();
      return 0;
    }
    // A plan prices a sector left out at the weighted mean of the sampled
    // ones: weighing the sampled ones up instead would make the running sum
    // jump, and a unit cut where it reaches the target would end after the
    // jumps and overshoot. Until one is sampled there is nothing to price it
    // by, and it is estimated as if it had been.
    if (!drawn && pool_weight_ > 0) {
      counts = pool_.scaled(1 / pool_weight_);
      counts.sectors = 1;
      // Its divisor count is unknown within the spread of the sampled ones.
      const double mean = counts.divisors;
      counts.divisors_variance = std::max(0.0, pool_divisors_squared_ / pool_weight_ - mean * mean);
      return reference_cpu_seconds(counts);
    }
  }
  const double effort_before = effort_;
  const WorkEstimate w = estimate(at, sectors);
  const double cost = reference_cpu_seconds(w);
  if (sectors > 0) {
    ++estimated_;
    effort_of_all_ += (effort_ - effort_before) / p;
    if (p < 1) {
      WorkEstimate one = w;
      one.sectors = 1;
      one.divisors_variance = 0;  // a sector left out takes the pool's spread instead
      pool_ = pool_.scaled(POOL_DECAY);
      pool_ += one.scaled((1 - p) / p);
      pool_divisors_squared_ = pool_divisors_squared_ * POOL_DECAY + (1 - p) / p * w.divisors * w.divisors;
      pool_weight_ = pool_weight_ * POOL_DECAY + (1 - p) / p;
    }
  }
  // A forecast weighs an estimated sector by the inverse of its
  // probability, so that its sum over many sectors is unbiased.
  const double weight = forecast_ ? 1 / p : 1;
  counts = w.scaled(weight);
  total_ += cost / p;
  variance_ += (1 - p) / (p * p) * cost * cost;
  return cost * weight;
}

uint64_t runs_under_the_cap(const WorkEstimate &w) {
  const double work = std::max(w.divisors, w.prime_steps);
  return std::max<uint64_t>(1, static_cast<uint64_t>(std::ceil(work / static_cast<double>(WORK_CAP))));
}
