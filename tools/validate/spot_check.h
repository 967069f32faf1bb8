// The spot check of a result: stretches of its trail (state/trail.h)
// re-walked with the worker's walk, each from one logged state until the
// counters pass their next period, and the whole state reached compared
// with the next state the trail holds. A host that skipped or invented any
// part of a stretch cannot know beforehand which stretches are chosen, and
// the first and the last tie the trail to the unit's start and to the
// result's end. A stretch ends at the first entry after either counter
// passes a multiple of its period, so re-walking one costs at most about
// 200,000,000 units of divisor work and 400,000,000 prime steps, a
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
bool recheck_stretch(const StateRecord &unit, const Trail &trail, const StateRecord &end, size_t k,
                     std::string &why);

// The stretches to re-walk: the first and the last always, and `extra`
// others drawn from `seed` without repeats (fewer when the trail has fewer),
// in increasing order.
std::vector<size_t> choose_stretches(size_t stretches, size_t extra, uint64_t seed);

// Re-walks the stretches `chosen`, stopping at the first that disagrees.
// True when all agree; otherwise false with `why` of that stretch.
bool spot_check(const StateRecord &unit, const Trail &trail, const StateRecord &end, const std::vector<size_t> &chosen,
                std::string &why);
