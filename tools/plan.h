// Planning a range into chained work units: the worker's walk, run dry,
// cut at every N-th sector start.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "state/state_file.h"

// The list of a plan directory's units, one line each.
constexpr const char *MANIFEST_NAME = "manifest.csv";

struct PlannedUnit {
  uint64_t index = 0;      // place in its plan, from 0
  std::string name;        // also the file name in the output directory
  std::string first_path;  // the slot lines of its start, see path_text
  uint64_t sectors = 0;
};

struct PlanRequest {
  std::string out_dir;     // unit files and "manifest.csv"
  std::string start_file;  // the start state; unused when the directory holds a plan to continue
  std::string prefix;      // unit names are PREFIX_000000, PREFIX_000001, ...
  uint64_t sectors = 0;    // N, the sectors of each unit
  uint64_t units = 0;      // K, the units to add
  bool progress = false;   // a progress line on standard error
};

// Writes K more units of N sectors each into `out_dir` and appends them to
// its manifest: the start state itself as the first unit of a new plan, or,
// when the manifest exists, the units after its last one. Stops early when
// the walk is exhausted. Returns false with `error` on failure; `written`
// holds the units written so far.
bool plan_units(const PlanRequest &request, std::vector<PlannedUnit> &written, std::string &error);

// What a dry walk from `start` finds.
struct DryWalkEnd {
  bool reached = false;     // the target (or the N-th sector start) was met
  uint64_t sector_starts = 0;  // sector starts met before it, the start's own included
};

// Walks dry from `start` (a work unit or a result) to the sector start
// whose path is `target`, or, when `target` is null, to the end of the walk.
// When it is met and `unit_file` is not empty, writes there the work unit
// that walks from `start` exactly to it. Fails when the target is never met.
bool walk_to(const StoredState &start, const StoredState *target, const std::string &unit_file, DryWalkEnd &end,
             std::string &error);

// The state (path and bounds, counters cleared) at which a worker run of
// `start` with `sectors` sectors stops; `exhausted` when it would exhaust the
// walk first.
bool find_end(const StoredState &start, uint64_t sectors, StoredState &end, bool &exhausted, std::string &error);

// Writes `st` as a work unit of `sectors` sectors with its counters cleared
// (through a temporary file, renamed into place).
bool write_unit_file(const StoredState &st, uint64_t sectors, const std::string &path, std::string &error);
