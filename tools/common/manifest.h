// A plan directory's list of its units, "manifest.csv": one row per unit,
// written by plan as each unit is cut and read back by plan (to continue),
// by the runner (to record units the ledger missed) and by the grid's work
// generator. This is its one reader and writer in the program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr const char *MANIFEST_NAME = "manifest.csv";
constexpr const char *MANIFEST_HEADER = "name,first_path,sectors,est_cpu_s";
// The header of plans made before units had estimates.
constexpr const char *MANIFEST_HEADER_WITHOUT_ESTIMATES = "name,first_path,sectors";

// One unit of a plan: its manifest row, and the bytes of its unit file once
// written or read (those the manifest does not hold).
struct PlannedUnit {
  uint64_t index = 0;      // place in its plan, from 0
  std::string name;        // also the file name in the output directory
  std::string first_path;  // the slot lines of its start, see path_text
  uint64_t sectors = 0;
  double est_cpu_s = -1;   // its estimated CPU seconds on the reference host; < 0 when unknown
  std::string unit_bytes;  // its unit file's bytes; empty until written or read
};

struct Manifest {
  std::vector<PlannedUnit> units;  // in plan order
  bool has_estimates = true;       // written with the est_cpu_s column
};

// Reads the manifest at `path`: one of the two headers, then a row per unit
// with the header's fields and a name. False with `error` naming the file
// and the line when it is not one.
bool read_manifest(const std::string &path, Manifest &manifest, std::string &error);

// Appends the row of `unit` durably; the header first for a plan's first
// unit (index 0).
bool append_manifest_row(const std::string &path, const PlannedUnit &unit, std::string &error);

// Rewrites a manifest made before units had estimates with the estimate
// column, left empty (unknown) for the units it holds; atomically.
bool add_estimate_column(const std::string &path, std::string &error);
