// The cost model's counting walk: with nothing sampled it counts what the
// worker counts (candidates tested, prime steps); sampled, its weighted
// counts stay near the exact ones and the same stretch always gets the same
// estimate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>

#include "support/command.h"
#include "support/process.h"
#include "tools/common/result_file.h"
#include "tools/plan/cost_model.h"
#include "tools/plan/forecast.h"
#include "tools/plan/plan.h"

namespace {

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

struct Case {
  const char *name, *unit;
  unsigned slots;   // slot lines: each costs the worker one prime step to rebuild
  bool past_table;  // its walk takes primes beyond the prime table
  double width;     // what its nodes weigh as wide nodes: (bits of the upper bound - 64) / 32, none within 64
};

const Case CASES[] = {
    {"fresh 10^12, 3 sectors", "1000000000000\n0\n100000000000000\n1\n0\n0\n0\n0\n3\n", 0, false, 0},
    {"inside a sector of 10^13, 2 sectors",
     "10000000000000\n0\n100000000000000\n4\n0\n0\n0\n0\n2\n2 2 5\n7 4 19\n8 1 23\n", 3, false, 0},
    {"fresh 10^21, 1 sector", "1000000000000000000000\n0\n100000000000000\n1\n0\n0\n0\n0\n1\n", 0, true, 0.180},
};

std::unique_ptr<StateRecord> read_case(const Case &c, std::string &file) {
  const std::string dir = make_work_dir();
  file = dir + "/unit";
  spit(file, c.unit);
  auto unit = std::make_unique<StateRecord>();
  std::string error;
  EXPECT_TRUE(read_unit(file, *unit, error)) << error;
  return unit;
}

TEST(CountingWalk, UnsampledCountsWhatTheWorkerCounts) {
  for (const Case &c : CASES) {
    std::string file;
    std::unique_ptr<StateRecord> unit(read_case(c, file));
    const std::string run = make_work_dir();
    spit(run + "/inp.txt", c.unit);
    run_in_dir(ABUNDIA_BIN, run);
    const std::vector<std::string> result = lines_of(slurp(run + "/result.txt"));
    ASSERT_GE(result.size(), 9u) << c.name;
    StretchEstimator exact(0);
    const WorkEstimate w = exact.estimate(*unit, unit->sec_num);
    EXPECT_EQ(static_cast<unsigned long long>(w.tested), std::stoull(result[4])) << c.name;
    EXPECT_EQ(static_cast<unsigned long long>(w.prime_steps) + c.slots, std::stoull(result[6])) << c.name;
    EXPECT_EQ(w.sectors, static_cast<double>(unit->sec_num)) << c.name;
    // The worker merges a node's prefix divisors once for all the node's
    // candidates, each of which has at least twice as many divisors.
    EXPECT_EQ(w.node_divisors > 0, w.tested > 0) << c.name;
    EXPECT_LE(w.node_divisors, w.divisors / 2) << c.name;
    // Steps past the prime table only where the walk's primes pass it.
    if (c.past_table) {
      EXPECT_GT(w.scan_steps, 0) << c.name;
      EXPECT_LE(w.scan_steps, w.prime_steps) << c.name;
    } else {
      EXPECT_EQ(w.scan_steps, 0) << c.name;
    }
  }
}

TEST(CountingWalk, SampledStaysNearAndRepeatsItself) {
  for (const Case &c : CASES) {
    std::string file;
    std::unique_ptr<StateRecord> unit(read_case(c, file));
    StretchEstimator exact(0), sampled;
    const WorkEstimate e = exact.estimate(*unit, unit->sec_num);
    const WorkEstimate s = sampled.estimate(*unit, unit->sec_num);
    const WorkEstimate again = sampled.estimate(*unit, unit->sec_num);
    EXPECT_EQ(s.tested, again.tested) << c.name;
    EXPECT_EQ(s.prime_steps, again.prime_steps) << c.name;
    EXPECT_EQ(s.scan_steps, again.scan_steps) << c.name;
    EXPECT_LE(sampled.effort().tested, e.tested) << c.name;
    // Within half again of the exact counts either way (and, for the few
    // steps of a short stretch, within one sampled subtree's weight of
    // them): a weight applied twice or not at all (a factor of 32 at the
    // default) shows at once.
    const double slack = 10000;
    EXPECT_GE(s.tested, e.tested / 1.5) << c.name;
    EXPECT_LE(s.tested, e.tested * 1.5) << c.name;
    EXPECT_GE(s.prime_steps, e.prime_steps / 1.5 - slack) << c.name;
    EXPECT_LE(s.prime_steps, e.prime_steps * 1.5 + slack) << c.name;
    EXPECT_EQ(s.node_divisors, again.node_divisors) << c.name;
    EXPECT_GE(s.node_divisors, e.node_divisors / 1.5) << c.name;
    EXPECT_LE(s.node_divisors, e.node_divisors * 1.5) << c.name;
    // The wide nodes are the nodes weighed by the width of the stretch's
    // own numbers, sampled or not.
    EXPECT_NEAR(e.wide_nodes, e.nodes * c.width, 1e-3 * e.nodes) << c.name;
    EXPECT_NEAR(s.wide_nodes, s.nodes * c.width, 1e-3 * s.nodes) << c.name;
  }
}

// The variance of a sampled divisor count: nothing with nothing sampled,
// and over a whole small walk, where thousands of subtrees are entered by
// chance, of the size of the sampled count's real error: the exact count
// lies within three standard deviations of it, and one deviation stays a
// fraction of the count. (A variance left unweighed by the probabilities,
// or weighed by them once too often, misses either bound by far: the
// subtrees are entered with probability 1/32 and more.)
TEST(CountingWalk, SampledDivisorsWithTheirVariance) {
  for (const char *upper : {"1000000000000", "10000000000000"}) {
    const std::string text = std::string(upper) + "\n0\n100000000000000\n1\n0\n0\n0\n0\n100000000\n";
    const Case whole{upper, text.c_str(), 0, false, 0};
    std::string file;
    std::unique_ptr<StateRecord> unit(read_case(whole, file));
    StretchEstimator exact(0), sampled;
    const WorkEstimate e = exact.estimate(*unit, unit->sec_num);
    const WorkEstimate s = sampled.estimate(*unit, unit->sec_num);
    EXPECT_EQ(e.divisors_variance, 0) << upper;
    const double deviation = std::sqrt(s.divisors_variance);
    EXPECT_LE(std::abs(s.divisors - e.divisors), 3 * deviation) << upper << ": exact " << e.divisors;
    EXPECT_LT(deviation, 0.3 * s.divisors) << upper;
  }
}

// A sector whose top is one long run of candidates with nothing below them
// (the second sector of 10^21: 1.8 million primes, each an abundant
// candidate) is counted from the number of primes in the run, not walked:
// the counts stay those of the exact walk, and counting them costs next to
// nothing.
TEST(CountingWalk, ARunOfCandidatesIsCountedNotWalked) {
  const Case run{"10^21, the second sector",
                 "1000000000000000000000\n0\n100000000000000\n7\n0\n0\n0\n0\n1\n"
                 "1 1 3\n2 1 5\n3 1 7\n4 1 11\n76 1 389\n3243 1 29983\n",
                 6, false, 0.180};
  std::string file;
  std::unique_ptr<StateRecord> unit(read_case(run, file));
  StretchEstimator exact(0), sampled;
  const WorkEstimate e = exact.estimate(*unit, 1);
  const WorkEstimate s = sampled.estimate(*unit, 1);
  ASSERT_GT(e.tested, 1e6);
  EXPECT_NEAR(s.tested, e.tested, 0.002 * e.tested);
  EXPECT_NEAR(s.divisors, e.divisors, 0.002 * e.divisors);
  EXPECT_NEAR(s.prime_steps, e.prime_steps, 0.002 * e.prime_steps);
  EXPECT_LT(sampled.effort().tested, 1e-3 * e.tested);
}

// A sector is its top's subtree while the next sector start shares the
// slots above its top; once the next start lies past the end of a shallower
// slot's loop the sector holds the rest of those loops too, and the last
// sector of a walk holds the rest of the walk.
TEST(SectorExtent, FromTheNextSectorStart) {
  const std::string head = "10000000000000\n0\n100000000000000\n";
  const std::string tail = "0\n0\n0\n0\n1\n";
  const auto state = [&](const std::string &slots) {
    const long n = std::count(slots.begin(), slots.end(), '\n');
    const std::string text = head + std::to_string(n + 1) + "\n" + tail + slots;
    const Case c{"state", text.c_str(), 0, false, 0};
    std::string file;
    return *read_case(c, file);
  };
  const StateRecord start = state("2 2 5\n7 4 19\n");
  const struct {
    const char *next;
    SectorExtent extent;
  } cases[] = {
      {"2 2 5\n7 5 19\n", SectorExtent::TopSubtree},          // a higher power of the top's prime
      {"2 2 5\n8 1 23\n", SectorExtent::TopSubtree},          // the next prime of the top's slot
      {"2 2 5\n7 4 19\n8 1 23\n", SectorExtent::TopSubtree},  // below the top
      {"2 3 5\n3 1 7\n", SectorExtent::ClosesLoops},          // a higher power in the slot above
      {"3 1 7\n4 1 11\n", SectorExtent::ClosesLoops},         // the first slot moved on
  };
  for (const auto &c : cases) {
    const StateRecord next = state(c.next);
    EXPECT_EQ(sector_extent(start, &next), c.extent) << c.next;
  }
  EXPECT_EQ(sector_extent(start, nullptr), SectorExtent::WalkEnd);
}

// A stretch of no sectors from a sector start is empty; from a fresh start
// it is what lies before the first sector.
TEST(CountingWalk, StretchBeforeTheFirstSector) {
  std::string file;
  std::unique_ptr<StateRecord> fresh(read_case(CASES[0], file));
  StretchEstimator exact(0);
  const WorkEstimate before = exact.estimate(*fresh, 0);
  const WorkEstimate one = exact.estimate(*fresh, 1);
  EXPECT_EQ(before.sectors, 0);
  EXPECT_GT(one.tested, before.tested);
  EXPECT_GT(one.prime_steps, before.prime_steps);
}

// Every unit a plan writes is priced near what the exact counts of the same
// unit price, the last unit too. Its last sector is the walk's tail: all of
// the walk after that sector's start, subtrees of shallower slots included,
// which in the walk of 10^12 costs far more than the hundred sectors before
// it. The forecast of the whole walk stays near its exact price as well.
TEST(PlanEstimates, EveryUnitNearItsExactPriceTheTailIncluded) {
  const std::string start = CASES[0].unit;
  const std::string work = make_work_dir();
  spit(work + "/start", start);
  StretchEstimator exact(0);
  const std::vector<std::vector<std::string>> cuts = {{"--cpu", "0.5"}, {"--sectors", "40"}};
  for (const std::vector<std::string> &cut : cuts) {
    const std::string what = cut[0] + " " + cut[1];
    const std::string dir = work + "/plan" + cut[0];
    std::vector<std::string> args{ABUNDIA_GRID_BIN, "plan", "--out", dir};
    args.insert(args.end(), cut.begin(), cut.end());
    args.insert(args.end(), {"--units", "1000", work + "/start"});
    const CommandResult r = run_command(args);
    ASSERT_EQ(r.status, 0) << what << ": " << r.err;
    const std::vector<std::string> rows = lines_of(slurp(dir + "/manifest.csv"));
    ASSERT_GE(rows.size(), 3u) << what;
    for (size_t k = 1; k < rows.size(); ++k) {
      const std::string name = rows[k].substr(0, rows[k].find(','));
      const double planned = std::stod(rows[k].substr(rows[k].rfind(',') + 1));
      StateRecord unit;
      std::string error;
      ASSERT_TRUE(read_unit(dir + "/" + name, unit, error)) << error;
      // Within 25%, or within 10 ms for the units of a few milliseconds,
      // whose sectors' sampled subtrees are too few to average out (and cost
      // less than the grid's own handling of a task).
      const double price = RUN_SECONDS + reference_cpu_seconds(exact.estimate(unit, unit.sec_num));
      EXPECT_NEAR(planned, price, std::max(0.25 * price, 0.01)) << what << ": " << rows[k] << ", exact " << price;
    }
  }
  const CommandResult f = run_command({ABUNDIA_GRID_BIN, "forecast", work + "/start"});
  ASSERT_EQ(f.status, 0) << f.err;
  const std::vector<std::string> out = lines_of(f.out);
  ASSERT_EQ(out.size(), 2u) << f.out;
  std::string whole_file;
  std::unique_ptr<StateRecord> whole(read_case(CASES[0], whole_file));
  const double price = RUN_SECONDS + reference_cpu_seconds(exact.estimate(*whole, 1000000000));
  std::vector<std::string> v;
  std::istringstream line(out[1]);
  for (std::string x; std::getline(line, x, ',');) v.push_back(x);
  ASSERT_GE(v.size(), 4u) << out[1];
  EXPECT_NEAR(std::stod(v[3]), price, 0.25 * price) << out[1];

  // The runner's forecast estimates within the plan's budget and with no
  // allowance; it still prices the whole walk, not only what lies before
  // the first sector start.
  Forecast runner;
  std::string error;
  ASSERT_TRUE(forecast_walk(*whole, runner, error, nullptr, PLAN_ESTIMATE_BUDGET, 0)) << error;
  EXPECT_NEAR(runner.est_cpu_s, price, 0.25 * price);
  EXPECT_LT(runner.sectors_estimated, runner.sectors);
}

// A forecast whose budget would estimate every sector keeps to its limit on
// what estimating costs (a large walk's share would take hours): it prices a
// sample of the sectors, near what estimating every one prices the walk at,
// and says how far off the sample may be. (The fresh 10^14 walk: 2,019
// sectors.)
TEST(ForecastLimit, EstimatesKeepToTheLimitAndTheSampleSaysItsError) {
  std::string file;
  const std::unique_ptr<StateRecord> walk(
      read_case({"fresh 10^14", "100000000000000\n0\n100000000000000\n1\n0\n0\n0\n0\n1\n", 0, false, 0}, file));
  Forecast every, limited;
  std::string error;
  ASSERT_TRUE(forecast_walk(*walk, every, error, nullptr, 1, 0, HUGE_VAL)) << error;
  EXPECT_EQ(every.sectors_estimated, every.sectors);
  EXPECT_EQ(every.sampling_error_s, 0);
  EXPECT_NEAR(every.uncertainty_s, MODEL_RELATIVE_ERROR * every.est_cpu_s, 1e-9 * every.est_cpu_s);
  ASSERT_TRUE(forecast_walk(*walk, limited, error, nullptr, 1, 0, every.estimate_cpu_s / 20)) << error;
  EXPECT_EQ(limited.sectors, every.sectors);
  EXPECT_LT(limited.estimate_cpu_s, every.estimate_cpu_s / 4);
  EXPECT_LT(limited.sectors_estimated, every.sectors / 4);
  EXPECT_NEAR(limited.est_cpu_s, every.est_cpu_s, 0.25 * every.est_cpu_s);
  EXPECT_GT(limited.sampling_error_s, 0);
  // Twice the sampling error and the model's share, in quadrature.
  EXPECT_NEAR(limited.uncertainty_s, std::hypot(2 * limited.sampling_error_s, MODEL_RELATIVE_ERROR * limited.est_cpu_s),
              1e-9 * limited.est_cpu_s);
}

// A plan's sampling of sectors, deep in a 10^28 walk where every sector is
// one slot of a few hundred candidates and most are left to chance:
// estimating costs about its budget's share of the CPU it prices (up to
// about twice, as heavier sectors are estimated more often), and the
// stretch is priced near what estimating every sector prices it at.
// (Setting the probability to the budget over the effort spent, as the
// forecast still does, settled at 8 times the budget here.)
TEST(SectorSampling, APlanEstimatesAboutItsBudget) {
  std::string file;
  const std::unique_ptr<StateRecord> deep(
      read_case({"a 10^28 stretch",
                 "10000000000000000000000000000\n0\n100000000000000\n8\n0\n0\n0\n0\n1\n1 1 3\n2 1 5\n3 1 7\n5 1 13\n"
                 "18 2 67\n319 1 2129\n2340017 1 38365499\n",
                 0, false, 0},
                file));
  constexpr uint64_t SECTORS = 20000;
  const double budget = PLAN_ESTIMATE_BUDGET;
  SectorPricer sampled(budget, 0, false), every(1, 0, false);
  double priced = 0, priced_every = 0;
  WorkEstimate counts;
  StateRecord pending;
  bool have_pending = false;
  std::string error;
  ASSERT_TRUE(for_each_sector_start(
      *deep,
      [&](const StateRecord &at) {
        if (have_pending) {
          const SectorExtent extent = sector_extent(pending, &at);
          priced += sampled.price(pending, 1, counts, extent);
          priced_every += every.price(pending, 1, counts, extent);
        }
        pending = at;
        have_pending = true;
        return every.sectors_seen() < SECTORS;
      },
      error))
      << error;
  ASSERT_EQ(every.sectors_seen(), SECTORS);
  ASSERT_EQ(every.sectors_estimated(), SECTORS);
  const std::string what =
      std::to_string(sampled.sectors_estimated()) + " of " + std::to_string(SECTORS) + " sectors estimated";
  EXPECT_LT(sampled.sectors_estimated(), SECTORS / 10) << what;
  EXPECT_LE(sampled.effort_seconds(), 2 * budget * priced) << what;
  EXPECT_GE(sampled.effort_seconds(), budget * priced / 2) << what;
  EXPECT_NEAR(priced, priced_every, 0.1 * priced_every) << what;
}

}  // namespace
