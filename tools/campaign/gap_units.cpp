// Gap units: a dry walk from where a unit got to up to the next unit's start
// (or to the end of the last unit's own sectors), priced by the cost model.
#include "tools/campaign/gap_units.h"

#include <vector>

#include "tools/common/csv.h"
#include "tools/common/files.h"
#include "tools/common/result_file.h"
#include "tools/ledger/ledger.h"
#include "tools/plan/cost_model.h"
#include "tools/plan/plan.h"

bool write_gaps(Ledger &ledger, FILE *out, const std::string &dir, std::string &error) {
  std::vector<Ledger::Gap> gaps;
  std::vector<Ledger::Hole> holes;
  if (!ledger.find_gaps(gaps, error) || !ledger.find_holes(holes, error)) return false;
  std::fprintf(out, "unit,kind,reached_path,target_path,closing_unit,candidate,est_cpu_s\n");
  for (Ledger::Gap &g : gaps) {
    char estimate[32] = "";
    if (!dir.empty() && !g.closer.empty() && g.closer_est_cpu_s >= 0 && is_file(dir + "/" + g.closer)) {
      // Made and priced already (the grid's generator asks after every
      // result): the same unit again, as it stands.
      std::snprintf(estimate, sizeof estimate, "%.6f", g.closer_est_cpu_s);
    } else if (!dir.empty()) {
      // One gap unit per place reached: an unfinished one is written again
      // under its own name.
      const std::string name = g.closer.empty() ? g.unit + "-gap" + std::to_string(g.closers + 1) : g.closer;
      StateRecord from, target, unit_start;
      if (!parse_state(g.from_state, from, error)) return false;
      const StateRecord *goal = nullptr;
      if (g.has_target) {
        if (!parse_state(g.target_state, target, error)) return false;
        goal = &target;
      } else {
        // The last unit of its plan: its range ends where its own sectors end.
        if (!parse_state(g.unit_state, unit_start, error)) return false;
        bool exhausted = false;
        if (!find_end(unit_start, static_cast<uint64_t>(g.unit_sectors), target, exhausted, error)) return false;
        if (!exhausted) goal = &target;
      }
      DryWalkEnd end;
      if (!walk_to(from, goal, dir + "/" + name, end, error)) return false;
      PlannedUnit u;
      u.name = name;
      u.first_path = path_text(from);
      u.sectors = end.sector_starts;
      u.unit_bytes = end.unit_bytes;
      // Priced as a plan prices a unit (the stretch walked in full, from
      // the result's path with its counters, the work before it, cleared),
      // so that the grid gives it its own estimate, bound and credit.
      StateRecord walked_from = from;
      walked_from.clear_counters();
      u.est_cpu_s = RUN_SECONDS + reference_cpu_seconds(StretchEstimator().estimate(walked_from, u.sectors));
      if (!ledger.record_units({u}, dir, g.chain, g.unit, error)) return false;
      g.closer = name;
      std::snprintf(estimate, sizeof estimate, "%.6f", u.est_cpu_s);
    }
    std::fprintf(out, "%s,%s,%s,%s,%s,,%s\n", csv_field(g.unit).c_str(), g.kind.c_str(),
                 csv_field(g.reached_path).c_str(), csv_field(g.target_path).c_str(), csv_field(g.closer).c_str(),
                 estimate);
  }
  for (const Ledger::Hole &h : holes)
    std::fprintf(out, "%s,untested,,,,%s,\n", csv_field(h.unit).c_str(), csv_field(h.candidate).c_str());
  return true;
}
