// A plan directory's list of its units, "manifest.csv": one row per unit,
// as plan writes it and the ledger and the runner take it.
#pragma once

#include <cstdint>
#include <string>

constexpr const char *MANIFEST_NAME = "manifest.csv";

// One unit of a plan, as its manifest row holds it.
struct PlannedUnit {
  uint64_t index = 0;      // place in its plan, from 0
  std::string name;        // also the file name in the output directory
  std::string first_path;  // the slot lines of its start, see path_text
  uint64_t sectors = 0;
  double est_cpu_s = -1;   // its estimated CPU seconds on the reference host; < 0 when unknown
};
