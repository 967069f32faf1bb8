// A checked record made the state of a run, and the state a run starts from.
#include "primes/prime_table.h"
#include "state/search_state.h"

// Resetting first leaves the slots past the path clear, since the loop fills only slots 1 to
// slotptr-1; `record` must therefore not be `s` itself.
void load_state(SearchState &s, const StateRecord &record, bool count_steps) {
  s.reset();
  mpz_set(s.upperbound, record.upperbound);
  mpz_set(s.lowerbound, record.lowerbound);
  s.abundance_bound = record.abundance_bound;
  s.slotptr = record.slotptr;
  s.p_cnt = record.p_cnt;
  // A total of 450000000 gives a share of 50000000, the remainder by WORK_PERIOD.
  s.workpoint = {record.workpoint.total, record.workpoint.total % WORK_PERIOD};
  s.primepoint = {record.primepoint.total, record.primepoint.total % PRIME_STEP_PERIOD};
  s.checksum = record.checksum;
  s.sec_num = record.sec_num;
  for (uint32_t i = 1; i < s.slotptr; ++i) {
    s.ordinal[i] = record.ordinal[i];
    s.exponent[i] = record.exponent[i];
    s.prime[i] = record.prime[i];
    s.next_prime[i] = next_prime_after(s.prime[i], s.ordinal[i], s.primepoint);
  }
  // Has to follow the loop, whose prime searches are handed primepoint to count their steps in.
  if (!count_steps) s.primepoint = {record.primepoint.total, record.primepoint.total % PRIME_STEP_PERIOD};
}

void begin_run(SearchState &s, const StateRecord &record, bool from_checkpoint, uint32_t sectors) {
  load_state(s, record, !from_checkpoint);
  s.inp_sec_num = sectors;
  s.sec_num = s.sec_num + 1;
  s.resume_take_back = from_checkpoint;
}
