// Planning a range into chained work units: the worker's walk, run dry,
// cut at every N-th sector start.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "state/state_record.h"
#include "tools/common/manifest.h"

class EstimateStore;

// What a plan expects beyond its units.
struct PlanNotes {
  // The most runs one after the other that one of its units is expected to
  // take: a unit whose estimated divisor work or prime steps pass the
  // worker's work cap stops there, and each unit that closes its gap waits
  // for the run before it. So this is the fewest rounds of the grid that
  // the campaign's end waits for.
  uint64_t longest_chain = 0;  // 0 until a unit is written
  std::string longest_chain_unit;
};

struct PlanRequest {
  std::string out_dir;     // unit files and "manifest.csv"
  std::string start_file;  // the start state; unused when the directory holds a plan to continue
  std::string prefix;      // unit names are PREFIX_000000, PREFIX_000001, ...
  uint64_t sectors = 0;    // N, the sectors of each unit; 0 when cut by cpu
  double cpu = 0;          // or: each unit's estimate close to this many reference CPU seconds
  uint64_t units = 0;      // K, the units to add
  bool estimate = true;    // estimate each unit's CPU (cut by sectors only: false leaves it unknown)
  bool progress = false;   // a progress line on standard error
  // Estimates of this walk made already (by its forecast), taken from here
  // rather than made again; the units and their estimates stay the same.
  EstimateStore *estimates = nullptr;
  PlanNotes *notes = nullptr;  // filled in when given
};

// Writes K more units into `out_dir` and appends them to its manifest
// (name, first path, sectors, estimated CPU seconds): the start state itself
// as the first unit of a new plan, or, when the manifest exists, the units
// after its last one. A unit holds N sectors, or, cut by cpu, the sectors
// that bring its estimate closest to the target (at least one; a sector
// estimated above the target alone), and never far below it where the work
// cap lets its sectors join a neighbour (SMALL_UNIT_SHARE). Stops early
// when the walk is
// exhausted. Returns false with `error` on failure; `written` holds the units
// written so far.
bool plan_units(const PlanRequest &request, std::vector<PlannedUnit> &written, std::string &error);

// A unit far below its target costs the grid as much as any other (two
// scheduler requests, two downloads and uploads, a validation and an
// assimilation) for a few milliseconds of work: a plan cut by CPU time lets
// the sectors of a unit below this share of the target join a neighbour
// wherever the work cap lets them.
constexpr double SMALL_UNIT_SHARE = 0.1;

// The share of the CPU it plans that estimating units aims at.
constexpr double PLAN_ESTIMATE_BUDGET = 0.005;

// What a dry walk from `start` finds.
struct DryWalkEnd {
  bool reached = false;        // the target (or the N-th sector start) was met
  uint64_t sector_starts = 0;  // sector starts met before it, the start's own included
  std::string unit_bytes;      // the unit file written, when one was
};

// Walks dry from `start` (a work unit or a result) to the sector start
// whose path is `target`, or, when `target` is null, to the end of the walk.
// When it is met and `unit_file` is not empty, writes there the work unit
// that walks from `start` exactly to it. Fails when the target is never met.
bool walk_to(const StateRecord &start, const StateRecord *target, const std::string &unit_file, DryWalkEnd &end,
             std::string &error);

// The state (path and bounds, counters cleared) at which a worker run of
// `start` with `sectors` sectors stops; `exhausted` when it would exhaust the
// walk first.
bool find_end(const StateRecord &start, uint64_t sectors, StateRecord &end, bool &exhausted, std::string &error);

// Walks dry from `start` and calls `visit` with the state (path and
// bounds, counters cleared) at every sector start, the start's own
// included, until `visit` answers false or the walk ends.
bool for_each_sector_start(const StateRecord &start, const std::function<bool(const StateRecord &at)> &visit,
                           std::string &error);

// Writes the bounds and path of `start` as a work unit of `sectors` sectors,
// its counters cleared, durably (through a temporary file renamed into
// place); `bytes` gets what was written. Fails for more sectors than a work
// unit can have.
bool write_unit_file(const StateRecord &start, uint64_t sectors, const std::string &path, std::string &bytes,
                     std::string &error);
