// The persistent record: its big integers, its cleared values and the walk's order of paths.
#include "state/state_record.h"

StateRecord::StateRecord() {
  mpz_inits(upperbound, lowerbound, nullptr);
  clear();
}

StateRecord::~StateRecord() { mpz_clears(upperbound, lowerbound, nullptr); }

StateRecord::StateRecord(const StateRecord &other) {
  // The assignment below uses mpz_set, which needs initialised targets.
  mpz_inits(upperbound, lowerbound, nullptr);
  *this = other;
}

// The bounds are copied with mpz_set so that each record owns its own limbs; a memberwise copy
// would share them and two destructors would free them twice.
StateRecord &StateRecord::operator=(const StateRecord &other) {
  if (this == &other) return *this;
  for (unsigned i = 0; i < SLOT_COUNT; ++i) {
    ordinal[i] = other.ordinal[i];
    exponent[i] = other.exponent[i];
    prime[i] = other.prime[i];
  }
  slotptr = other.slotptr;
  mpz_set(upperbound, other.upperbound);
  mpz_set(lowerbound, other.lowerbound);
  abundance_bound = other.abundance_bound;
  p_cnt = other.p_cnt;
  workpoint = other.workpoint;
  primepoint = other.primepoint;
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
  slotptr = 1;
  // Sets the integers without initialising them, so a constructor must run mpz_inits before it
  // calls clear.
  mpz_set_ui(upperbound, 0);
  mpz_set_ui(lowerbound, 0);
  abundance_bound = DEFAULT_ABUNDANCE_BOUND;
  sec_num = 0;
  clear_counters();
}

void StateRecord::clear_counters() {
  p_cnt = 0;
  workpoint = Tally();
  primepoint = Tally();
  checksum = 0;
}

// The first differing slot decides, whatever the lengths: 3^1 * 5 comes before 3^2, as exponent 1
// is below 2. Ordinals and bounds play no part.
int compare_paths(const StateRecord &a, const StateRecord &b) {
  for (uint32_t i = 1; i < a.slotptr && i < b.slotptr; ++i) {
    if (a.prime[i] != b.prime[i]) return a.prime[i] < b.prime[i] ? -1 : 1;
    if (a.exponent[i] != b.exponent[i]) return a.exponent[i] < b.exponent[i] ? -1 : 1;
  }
  // The shared slots are equal here, so slotptr 2 against 3 gives -1.
  if (a.slotptr == b.slotptr) return 0;
  return a.slotptr < b.slotptr ? -1 : 1;
}
