// Start-up: from an empty process to one ready to walk.
#include "app/startup.h"

#include <cstdio>

#include <error_numbers.h>

#include "base/run_failure.h"
#include "primes/prime_table.h"
#include "state/run_files.h"
#include "weird/divisors.h"

void start_up(SearchState &s) {
  if (prime_table_missing() || divisors == nullptr)
    fail_run(ERR_MALLOC, "can't allocate the prime table and the divisor list");
  s.reset();
  const uint32_t sectors = read_sector_count();

  // The work unit is read and checked on every start: a checkpoint is
  // taken only when its bounds are the unit's.
  StateRecord unit;
  read_work_unit(unit);
  StateRecord loaded;
  const bool from_checkpoint = read_checkpoint(loaded, unit);
  if (from_checkpoint) {
    // Tells the operator, in the task's stderr.txt, that a restart resumed.
    std::fprintf(stderr, "resuming from %s: %u slots, sector countdown %llu\n", CHECKPOINT_NAME, loaded.slotptr,
                 static_cast<unsigned long long>(loaded.sec_num));
    std::fflush(stderr);
  }
  load_state(s, from_checkpoint ? loaded : unit, !from_checkpoint);
  s.inp_sec_num = sectors;
  s.sec_num = s.sec_num + 1;
  s.resume_take_back = from_checkpoint;
}
