// The persistent record: its big integers and its cleared values.
#include "state/state_record.h"

// Manages the record's two GMP integers through construction, copying and destruction. Both
// constructors initialise them first, because clear() and assignment write with mpz_set calls that
// need initialised targets.
StateRecord::StateRecord() {
  mpz_inits(upperbound, lowerbound, nullptr);
  clear();
}

StateRecord::~StateRecord() { mpz_clears(upperbound, lowerbound, nullptr); }

StateRecord::StateRecord(const StateRecord &other) {
  mpz_inits(upperbound, lowerbound, nullptr);
  *this = other;
}

StateRecord &StateRecord::operator=(const StateRecord &other) {
  if (this == &other) return *this;
  // Copies the whole arrays, since during a walk slot slotptr is in use as well.
  for (unsigned i = 0; i < SLOT_COUNT; ++i) {
    ordinal[i] = other.ordinal[i];
    exponent[i] = other.exponent[i];
    prime[i] = other.prime[i];
  }
  slotptr = other.slotptr;
  // Copies the value into this record's own storage, so each destructor frees only its own.
  mpz_set(upperbound, other.upperbound);
  mpz_set(lowerbound, other.lowerbound);
  abundance_bound = other.abundance_bound;
  p_cnt = other.p_cnt;
  work = other.work;
  prime_steps = other.prime_steps;
  checksum = other.checksum;
  sec_num = other.sec_num;
  return *this;
}

void StateRecord::clear() {
  for (unsigned i = 0; i < SLOT_COUNT; ++i) {
    ordinal[i] = 0;
    exponent[i] = 0;
    prime[i] = 0;
  }
  // Slots count from 1, so this is the empty path.
  slotptr = 1;
  mpz_set_ui(upperbound, 0);
  mpz_set_ui(lowerbound, 0);
  abundance_bound = DEFAULT_ABUNDANCE_BOUND;
  sec_num = 0;
  clear_counters();
}

void StateRecord::clear_counters() {
  p_cnt = 0;
  work = Tally();
  prime_steps = Tally();
  checksum = 0;
}
