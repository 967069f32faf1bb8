// The state of one run: the persistent record (path, bounds, counters,
// countdown) and what the run derives from it and keeps current as the walk
// goes: each slot's following prime, the work unit's sector count and a
// pending resume step. The walk, the weirdness test and the state files all
// work on one such object, handed to them by whoever runs the walk. The
// walk's products, divisor sums, rooms and factor bounds are the walk's own
// (search/slot_values.h): every value here is current whenever a hook sees it.
#pragma once

#include <cstdint>

#include "state/state_record.h"

// The entry policy looks at a counter once per period of it.
constexpr uint64_t WORK_PERIOD = 200000000;        // divisor work
constexpr uint64_t PRIME_STEP_PERIOD = 400000000;  // prime steps
constexpr uint64_t WORK_CAP = 40000000000ULL;      // a run stops once a counter passes this
// A sector starts where the room after a slot falls to at most SECTOR_FACTOR
// times the square of the slot's factor bound.
constexpr uint64_t SECTOR_FACTOR = 10000000000ULL;

struct SearchState : StateRecord {
  // The prime after each slot's prime: the smallest the next slot may take
  // (next_prime[0] = 3, so every candidate is odd); 0 for a clear slot.
  uint64_t next_prime[SLOT_COUNT];

  uint32_t inp_sec_num;  // sectors of the work unit: line 9 of "inp.txt"

  // After a start from a checkpoint, start-up adds 1 to the countdown for the
  // sector start that the resume descent meets again on the restored path.
  // When the path holds none, the descent gives that 1 back on reaching the
  // first new slot, or the run would walk one sector too many.
  bool resume_take_back;

  SearchState() { reset(); }

  // Back to the start-up values: the cleared record, slot 0 with its
  // following prime 3, nothing pending.
  void reset();
};

// Makes a checked record the state of a run: copies it (slots beyond its
// path cleared), sets each tally's share since the policy's last look from
// its total, and finds each stored slot's following prime. Those prime steps
// stay in the counters only when `count_steps` is set (a work unit, not a
// checkpoint). Needs the prime table.
void load_state(SearchState &s, const StateRecord &record, bool count_steps);

// Makes a checked record the state a run starts from: loaded (the prime
// steps of the rebuild counted for a work unit, not for a checkpoint), the
// work unit's sector count `sectors` set, and 1 added to the countdown, which
// a run resumed from a checkpoint takes back unless its restored path counts
// the sector start again (resume_take_back).
void begin_run(SearchState &s, const StateRecord &record, bool from_checkpoint, uint32_t sectors);

// The progress fraction: the largest of the sector share and the two counter
// shares, each clamped to 0..1.
double progress_fraction(const SearchState &s);
