// The spot check of a result: stretches of its trail (state/trail.h)
// re-walked with the worker's walk, each from one logged state until the
// counters pass their next period, and the whole state reached compared
// with the next state the trail holds. A host that skipped or invented any
// part of a stretch cannot know beforehand which stretches are chosen, and
// the first and the last tie the trail to the unit's start and to the
// result's end. A stretch ends at the first entry after either counter
// passes a multiple of its period, so re-walking one costs about one period
// of either (200,000,000 units of divisor work, 400,000,000 prime steps), a
// three-hundredth of a unit that runs to its caps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "state/trail.h"

// Stretch k runs from the unit (k = 0) or the trail's point k-1 to its point
// k, the last one (k = points) to the end.
inline size_t stretch_count(const Trail &trail) { return trail.points.size() + 1; }

// Re-walks stretch k of the trail of `unit`, whose result holds `end`, and
// compares the state it reaches with the trail's state after the stretch.
// True when they agree; otherwise false with `why` naming the stretch and
// both states. Findings met on the way are appended to "err.txt" of the
// working directory, as the worker's are: run it in a directory of its own.
bool recheck_stretch(const StateRecord &unit, const Trail &trail, const StateRecord &end, size_t k, std::string &why);

// The stretches to re-walk: the first and the last always, and `extra`
// others drawn from `seed` without repeats (fewer when the trail has fewer),
// in increasing order.
std::vector<size_t> choose_stretches(size_t stretches, size_t extra, uint64_t seed);

// Re-walks the stretches `chosen`, stopping at the first that disagrees.
// True when all agree; otherwise false with `why` of that stretch.
bool spot_check(const StateRecord &unit, const Trail &trail, const StateRecord &end, const std::vector<size_t> &chosen,
                std::string &why);

// What `abundia-grid spot-check` asks: the files of a result accepted on its
// own, and which stretches to re-walk.
struct SpotCheckRequest {
  std::string unit_path, result_path, trail_path;
  std::string findings_path;  // the findings file uploaded beside it; "" when none
  size_t extra = 2;           // stretches besides the first and the last
  uint64_t seed = 0;          // draws them; the server's own, chosen after the upload
  bool all = false;           // every stretch instead
};

// How much of a trail a spot check walked again.
struct SpotCheckCount {
  size_t walked = 0;  // stretches walked again
  long long of = -1;  // of the trail's; -1 when the trail was not read
};

// Reads the unit, the result and its trail (each bounded before it is
// read), checks the result and its findings file against its unit as the
// validator's check does (check_upload), then the trail's chain from the
// one to the other, and re-walks the chosen stretches in the working
// directory. A finding met on the way must be among the result's findings
// (when its tail holds fewer than its 20). Returns STATUS_AGREE, with
// `message` naming the stretches re-walked; STATUS_DIFFER with the fault;
// STATUS_TRANSIENT when a file could not be read.
// `count`, when given, says how much was walked.
int spot_check_files(const SpotCheckRequest &request, std::string &message, SpotCheckCount *count = nullptr);
