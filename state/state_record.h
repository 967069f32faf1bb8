// The persistent record of a walk: every value a state file holds (the work
// unit's bounds, the counters, the sector countdown and the path of slots)
// and nothing derived from them. A work unit, a checkpoint and a result are
// this record written out; the worker walks on it (as part of SearchState,
// which adds what a run derives), and the operator's tools read, check and
// write it.
#pragma once

#include <cstdint>

#include <gmp.h>

#include "base/tally.h"

constexpr unsigned SLOT_COUNT = 129;  // slot 0 is the empty product
constexpr uint64_t DEFAULT_ABUNDANCE_BOUND = 100000000000000ULL;

struct StateRecord {
  // The path. Slots 1..slotptr-1 hold the prime powers of the current
  // candidate's prefix; while the walk runs, slot slotptr holds the one being
  // varied. Slot 0 is the empty product, and a clear slot has ordinal 0.
  //
  // A slot's ordinal counts its prime as the walk counts primes: its position
  // in the prime table (2 is 0), and past the table, where the walk lands by
  // a jump, a count carried on from the table's size that is not the prime's
  // true position. The state file calls it the slot's position.
  uint64_t ordinal[SLOT_COUNT];
  uint32_t exponent[SLOT_COUNT];
  uint64_t prime[SLOT_COUNT];
  uint32_t slotptr;

  // The work unit's bounds: candidates up to upperbound are walked, those
  // above lowerbound tested, and only abundances up to abundance_bound (the
  // state file's excess_bound).
  mpz_t upperbound;
  mpz_t lowerbound;
  uint64_t abundance_bound;

  // Progress counters (the state file's p_cnt, workpoint, primepoint and
  // checksum) and the sector countdown. The file holds each tally's total;
  // its share since the entry policy last looked is derived when a run loads
  // the record.
  uint64_t p_cnt;   // candidates tested
  Tally workpoint;  // divisor work
  Tally primepoint;
  uint64_t checksum;  // nodes of the subset-sum search
  uint64_t sec_num;   // sectors of a work unit; the countdown of a checkpoint or result

  // The cleared record.
  StateRecord();
  ~StateRecord();
  StateRecord(const StateRecord &other);
  StateRecord &operator=(const StateRecord &other);

  // Back to the cleared record: the empty path, bounds 0, the default
  // abundance bound, counters and countdown 0.
  void clear();
  // The counters (not the countdown) back to 0, as in a new work unit.
  void clear_counters();
};

// Orders two paths as the walk visits them: slot by slot by prime, then by
// exponent, a path before its extensions. Negative, zero or positive.
int compare_paths(const StateRecord &a, const StateRecord &b);
