// Gap units: a dry walk from where a unit got to up to the next unit's start
// (or to the end of the last unit's own sectors).
#include "tools/campaign/gap_units.h"

#include <vector>

#include "tools/common/csv.h"
#include "tools/common/result_file.h"
#include "tools/ledger/ledger.h"
#include "tools/plan/plan.h"

bool write_gaps(Ledger &ledger, FILE *out, const std::string &dir, std::string &error) {
  std::vector<Ledger::Gap> gaps;
  std::vector<Ledger::Hole> holes;
  if (!ledger.find_gaps(gaps, error) || !ledger.find_holes(holes, error)) return false;
  std::fprintf(out, "unit,kind,reached_path,target_path,closing_unit,candidate\n");
  for (Ledger::Gap &g : gaps) {
    if (!dir.empty()) {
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
      if (!ledger.record_units({u}, dir, g.chain, g.unit, error)) return false;
      g.closer = name;
    }
    std::fprintf(out, "%s,%s,%s,%s,%s,\n", csv_field(g.unit).c_str(), g.kind.c_str(), csv_field(g.reached_path).c_str(),
                 csv_field(g.target_path).c_str(), csv_field(g.closer).c_str());
  }
  for (const Ledger::Hole &h : holes)
    std::fprintf(out, "%s,untested,,,,%s\n", csv_field(h.unit).c_str(), csv_field(h.candidate).c_str());
  return true;
}
