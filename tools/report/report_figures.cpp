// Aggregates for the campaign page, computed from the ledger's outcomes.
#include "tools/report/report_figures.h"

#include <algorithm>

namespace {

constexpr long long MINUTE = 60, HOUR = 3600, DAY = 86400;
// Must stay in ascending order, since the search below takes the first width that fits.
const long long BIN_LADDER[] = {MINUTE,   5 * MINUTE, 15 * MINUTE, HOUR,    3 * HOUR,
                                6 * HOUR, 12 * HOUR,  DAY,         7 * DAY, 30 * DAY};

}  // namespace

Throughput throughput_of(const std::vector<UnitOutcome> &outcomes, long long now) {
  Throughput t;
  long long first = 0;
  for (const UnitOutcome &o : outcomes) {
    if (o.added_at <= 0) {
      ++t.untimed;
      continue;
    }
    if (first == 0 || o.added_at < first) first = o.added_at;
    t.last_added = std::max(t.last_added, o.added_at);
  }
  // No timed outcome: bins stays empty and bin_seconds 0, so a caller must check bins before
  // dividing by the width.
  if (first == 0) return t;
  // A result stamped later than now still needs a period, or its index below would run past the
  // end.
  const long long end = std::max(now, t.last_added);
  const long long life = end - first + 1;
  t.bin_seconds = 0;
  for (long long width : BIN_LADDER) {
    // One period is held back because aligning the origin can add one. At a minute's width, a life
    // of up to 119 * 60 = 7140 s fits; 7141 s moves on to five minutes.
    if (life <= width * static_cast<long long>(MAX_THROUGHPUT_BINS) - width) {
      t.bin_seconds = width;
      break;
    }
  }
  if (t.bin_seconds == 0) {
    // Beyond the ladder: whole days.
    const long long days = life / DAY / static_cast<long long>(MAX_THROUGHPUT_BINS - 1) + 1;
    // A life of 3571 days gives 3571 / 119 + 1 = 31 days a period, so the limit holds here too.
    t.bin_seconds = days * DAY;
  }
  // Periods start at multiples of their width since the Unix epoch, so their edges don't move from
  // page to page while the width is the same. With 60 s periods, a first result at 1000 gives an
  // origin of 960.
  const long long origin = first - first % t.bin_seconds;
  t.bins.resize(static_cast<size_t>((end - origin) / t.bin_seconds + 1));
  for (size_t k = 0; k < t.bins.size(); ++k) t.bins[k].start = origin + static_cast<long long>(k) * t.bin_seconds;
  for (const UnitOutcome &o : outcomes) {
    if (o.added_at <= 0) continue;
    ThroughputBin &b = t.bins[static_cast<size_t>((o.added_at - origin) / t.bin_seconds)];
    ++b.results;
    b.sectors += o.sectors_walked;
    b.cpu_seconds += o.cpu_seconds;
  }
  return t;
}

std::vector<CostStretch> cost_stretches(const std::vector<UnitOutcome> &outcomes, size_t per_chain) {
  std::map<std::string, std::vector<const UnitOutcome *>> chains;
  for (const UnitOutcome &o : outcomes)
    if (o.seq >= 0 && o.cpu_seconds > 0) chains[o.chain].push_back(&o);
  std::vector<CostStretch> stretches;
  for (auto &chain : chains) {
    std::vector<const UnitOutcome *> &units = chain.second;
    std::sort(units.begin(), units.end(), [](const UnitOutcome *a, const UnitOutcome *b) { return a->seq < b->seq; });
    // Rounded up, so the stretches never outnumber per_chain: 10 units at 4 per chain give (10 +
    // 3) / 4 = 3 units each, as 3, 3, 3 and 1.
    const size_t per = (units.size() + per_chain - 1) / std::max<size_t>(per_chain, 1);
    for (size_t from = 0; from < units.size(); from += per) {
      const size_t to = std::min(units.size(), from + per);
      CostStretch s;
      s.chain = chain.first;
      s.first_seq = units[from]->seq;
      s.last_seq = units[to - 1]->seq;
      s.min = s.max = units[from]->cpu_seconds;
      double sum = 0, estimate_sum = 0, measured_sum = 0;
      for (size_t k = from; k < to; ++k) {
        const UnitOutcome &o = *units[k];
        ++s.timed;
        sum += o.cpu_seconds;
        s.min = std::min(s.min, o.cpu_seconds);
        s.max = std::max(s.max, o.cpu_seconds);
        // Measured time is summed apart for units with an estimate, so that both means cover the
        // same units. Measured 10, 50, 30 with estimates 8, none, 24: mean 30, mean estimate 16,
        // and 20 measured to set against it.
        if (o.estimated_cpu_seconds > 0) {
          ++s.estimated;
          estimate_sum += o.estimated_cpu_seconds;
          measured_sum += o.cpu_seconds;
        }
      }
      s.mean = sum / static_cast<double>(s.timed);
      if (s.estimated > 0) {
        s.mean_estimate = estimate_sum / static_cast<double>(s.estimated);
        s.mean_measured_of_estimated = measured_sum / static_cast<double>(s.estimated);
      }
      stretches.push_back(s);
    }
  }
  return stretches;
}

std::vector<HostRow> host_rows(const std::vector<UnitOutcome> &outcomes, const std::vector<FindingRecord> &findings,
                               const std::map<std::string, long long> &malformed,
                               const std::map<std::string, ProjectHost> &project_hosts) {
  std::map<std::string, HostRow> hosts;
  // Creates the row on first use, so a host known only from a finding or a malformed result is
  // listed with zero results.
  auto row = [&](const std::string &host) -> HostRow & {
    HostRow &r = hosts[host];
    r.host = host;
    return r;
  };
  for (const UnitOutcome &o : outcomes) {
    HostRow &r = row(o.host);
    ++r.results;
    r.sectors += o.sectors_walked;
    r.cpu_seconds += o.cpu_seconds;
  }
  for (const FindingRecord &f : findings) ++row(f.host).findings;
  for (const auto &m : malformed) row(m.first).malformed += m.second;
  for (const auto &p : project_hosts) {
    // Hosts the database names but the ledger never heard of are listed
    // only for their invalid results or their credit.
    if (hosts.count(p.first) == 0 && p.second.invalid == 0 && p.second.credit == 0) continue;
    HostRow &r = row(p.first);
    r.name = p.second.name;
    r.invalid = p.second.invalid;
    r.credit = p.second.credit;
  }
  std::vector<HostRow> rows;
  for (auto &h : hosts) rows.push_back(h.second);
  // The map yields hosts in order of their id, and the stable sort keeps that order among equal
  // counts.
  std::stable_sort(rows.begin(), rows.end(), [](const HostRow &a, const HostRow &b) { return a.results > b.results; });
  return rows;
}
