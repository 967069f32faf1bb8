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
  repair_trail();
  if (from_checkpoint) {
    // Tells the operator, in the task's stderr.txt, that a restart resumed.
    std::fprintf(stderr, "resuming from %s: %u slots, sector countdown %llu\n", CHECKPOINT_NAME, loaded.slotptr,
                 static_cast<unsigned long long>(loaded.sec_num));
    std::fflush(stderr);
  } else {
    // The trail starts with the unit, which ties its states to this unit.
    append_trail(TrailTag::Unit, unit);
  }
  begin_run(s, from_checkpoint ? loaded : unit, from_checkpoint, sectors);
}
