// The values the walk derives for the slots of its path, in big integers: the
// product of the prime powers of slots 1..a, its divisor sum, the room left
// under the upper bound (upperbound / product, rounded down) and the factor
// bound for the next slot's prime. They are the walk's own working values,
// never part of the search state: the walk in big integers keeps these
// current, the native walk 128-bit copies of them (search/walk.cpp). Built
// from a loaded state's path when a walk starts.
#pragma once

#include <gmp.h>

#include "state/search_state.h"

class SlotValues {
 public:
  // The values of slots 0..slotptr-1 of `s`'s path (slot 0: product and
  // divisor sum 1, room upperbound, factor bound 0); the others 0.
  explicit SlotValues(const SearchState &s);
  ~SlotValues();
  SlotValues(const SlotValues &) = delete;
  SlotValues &operator=(const SlotValues &) = delete;

  mpz_t product[SLOT_COUNT];
  mpz_t sigma[SLOT_COUNT];
  mpz_t room[SLOT_COUNT];
  // A next prime below factor_bound[a] makes product[a] times it abundant
  // with an abundance above the abundance bound.
  mpz_t factor_bound[SLOT_COUNT];

  // Sets factor_bound[a] from product[a], sigma[a] and s.next_prime[a]:
  // (2 product - (abundance bound + 1)) / (2 product - sigma), truncated, and
  // never below next_prime[a] - 1.
  void set_factor_bound(const SearchState &s, unsigned a);

  // room[a] > SECTOR_FACTOR * factor_bound[a]^2.
  bool room_exceeds_sector(unsigned a) const;

 private:
  mutable mpz_t square_;
};

// The sector test at an entry of depth d >= 3: the room after slot d-1 has
// fallen to at most SECTOR_FACTOR times the square of its factor bound while
// the room after slot d-2 was still above it. `values` is SlotValues or the
// walk's native copy of them: anything that answers room_exceeds_sector.
template <class Values>
bool is_sector_start(const Values &values, unsigned d) {
  return !values.room_exceeds_sector(d - 1) && values.room_exceeds_sector(d - 2);
}

// The first slot i >= 2 of the path whose prime lies below the factor bound of
// slot i-1, or 0 when there is none. The walk never makes such a path: the
// next slot's prime is always at least the bound.
unsigned first_slot_below_its_bound(const SearchState &s);
