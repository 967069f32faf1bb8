// The depth-first walk over the prime factorisations of the odd numbers up
// to upperbound, and the policy run at its entries at depth 3 or more.
#pragma once

// Walks the work unit from the state loaded at start-up. A call at depth d
// owns slot d; search(1) returns when the walk is exhausted (the entry policy
// ends the process itself on an early stop).
void search(unsigned depth);

// Sets factor_bound[a] from factored[a], presum[a] and next_factor[a]: a
// next prime q below it makes n*q abundant with an abundance above
// excess_bound. Never below next_factor[a] - 1.
void set_factor_bound(unsigned a);

// The same walk kept in big integers whatever the upper bound: the reference
// that the native walk must match step for step.
void search_in_big_integers(unsigned depth);

// True when the room after slot k is at most SEC_CONST times the square of
// factor_bound[k]. A call at depth d >= 3 starts a sector when this holds for
// k = d-1 and not for k = d-2.
bool sector_room_closed(unsigned k);

// Sees the entries of a dry walk: every call at depth >= 3, with its sector
// test, before the call does anything else. It may end the walk by throwing.
class DryWalkObserver {
 public:
  virtual void entry(unsigned depth, bool sector_start) = 0;

 protected:
  ~DryWalkObserver() = default;
};

// Walks from the loaded state as search(1) does, in the same order and with
// the same sector test, but tests no candidate for weirdness, runs no entry
// policy (the observer is told instead) and does not go into subtrees that
// hold no sector start. Returns when the walk is exhausted.
void search_dry(DryWalkObserver &observer);

// Entry policy of a call at depth >= 3: sector count and sector stop,
// remainders, work caps, checkpoint and progress report.
void entry_policy(unsigned depth);

// The entry policy once the sector test of the call at `depth` is decided.
void run_entry_policy(unsigned depth, bool sector_start);

// Resume bookkeeping. After a start from a checkpoint, start-up adds 1 to the
// countdown for the sector start that the resume descent meets again on the
// restored path. When the path holds none, the descent must give that 1 back
// on reaching the first new slot, or the run would walk one sector too many.
void resume_begin(bool from_checkpoint);
void resume_sector_counted();
