// A plan directory as it stood before planning, so that the units planned
// since can be taken back: the ledger must know every planned unit, and
// when it can't record them (its disk full, say) the plan is put back and
// the next call plans the same units again, instead of leaving units that
// the ledger never heard of.
#pragma once

#include <string>
#include <vector>

#include "tools/plan/plan.h"

class PlanSnapshot {
 public:
  // Takes the manifest of `out_dir` as it is now (it may not exist yet).
  explicit PlanSnapshot(const std::string &out_dir);

  // Puts the manifest back as it was and removes the files of `added`.
  bool restore(const std::vector<PlannedUnit> &added, std::string &error) const;

 private:
  std::string dir_;
  std::string manifest_;  // its bytes, when it existed
  bool had_manifest_ = false;
};
