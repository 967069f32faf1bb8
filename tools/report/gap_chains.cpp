// The chains of runs of units stopped at the work cap, from the ledger's
// units, outcomes and gaps.
#include "tools/report/gap_chains.h"

#include <algorithm>
#include <map>
#include <set>

#include "tools/common/result_file.h"
#include "tools/plan/cost_model.h"

ChainFigures chain_figures(const std::vector<LedgerUnit> &units, const std::vector<UnitOutcome> &outcomes,
                           const std::vector<Ledger::Gap> &gaps) {
  ChainFigures f;
  std::map<std::string, double> cpu_of;  // by unit, of its outcome
  for (const UnitOutcome &o : outcomes) {
    cpu_of[o.unit] = o.cpu_seconds;
    f.cpu_s += o.cpu_seconds;
  }
  // Each plan unit's chain: its own run and those of the gap units that
  // close its gaps.
  struct Chain {
    long long runs = 0;
    double cpu = 0;
    bool timed = true;
  };
  std::map<std::string, Chain> chains;
  for (const LedgerUnit &u : units) {
    const auto done = cpu_of.find(u.name);
    const std::string &owner = u.closes.empty() ? u.name : u.closes;
    if (u.seq < 0 && u.closes.empty()) continue;  // planned elsewhere: no chain of this ledger's plans
    Chain &c = chains[owner];
    if (done == cpu_of.end()) continue;
    ++c.runs;
    c.cpu += done->second;
    if (done->second <= 0) c.timed = false;
    if (!u.closes.empty()) f.gap_cpu_s += done->second;
  }
  std::set<std::string> open;
  std::map<std::string, std::string> closer_of;
  for (const Ledger::Gap &g : gaps) {
    open.insert(g.unit);
    closer_of[g.unit] = g.closer;
  }
  std::vector<double> ratios;
  std::vector<std::pair<double, std::string>> walked;
  for (const LedgerUnit &u : units) {
    if (u.seq < 0) continue;
    const Chain &c = chains[u.name];
    if (c.runs > f.longest) f.longest = c.runs, f.longest_unit = u.name;
    if (open.count(u.name)) {
      f.open.push_back({u.name, closer_of[u.name], c.runs, 0});
      continue;
    }
    if (c.runs == 0 || !c.timed || u.est_cpu_s < CHAIN_MIN_ESTIMATE_S) continue;
    ratios.push_back(c.cpu / u.est_cpu_s);
  }
  f.units = static_cast<long long>(ratios.size());
  if (!ratios.empty()) {
    std::vector<double> sorted = ratios;
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    f.median = n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    for (double r : ratios) {
      if (r > 3 * f.median) ++f.over_3;
      if (r > 10 * f.median) ++f.over_10;
    }
  }
  std::stable_sort(f.open.begin(), f.open.end(),
                   [](const OpenChain &a, const OpenChain &b) { return a.runs > b.runs; });
  return f;
}

bool estimate_rounds_left(ChainFigures &f, const std::vector<LedgerUnit> &units, size_t count, std::string &error) {
  std::map<std::string, const LedgerUnit *> by_name;
  for (const LedgerUnit &u : units) by_name[u.name] = &u;
  StretchEstimator estimator;
  for (size_t k = 0; k < f.open.size() && k < count; ++k) {
    OpenChain &c = f.open[k];
    const auto closer = by_name.find(c.closer);
    if (c.closer.empty() || closer == by_name.end() || closer->second->start_state.empty()) continue;
    StateRecord from;
    if (!parse_state(closer->second->start_state, from, error)) {
      error = c.closer + ": " + error;
      return false;
    }
    // Its own stretch, as the plan prices a unit: the counters the walk
    // carries from before it are not its work.
    from.clear_counters();
    c.rounds_left = static_cast<long long>(
        runs_under_the_cap(estimator.estimate(from, static_cast<uint64_t>(std::max(0LL, closer->second->sectors)))));
  }
  return true;
}
