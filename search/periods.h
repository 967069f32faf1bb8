// The entry policy's look at the two work counters: the whole periods taken
// out of each counter's share since the last look, and, when one passed, the
// caps. The worker checkpoints and logs a resume point where a period passed;
// a re-walk that checks a logged stretch stops at the same entries. Inline:
// it runs at every entry of depth 3 or more.
#pragma once

#include "state/search_state.h"

struct PeriodLook {
  bool work_passed = false;   // the divisor work passed a multiple of WORK_PERIOD
  bool prime_passed = false;  // the prime steps passed a multiple of PRIME_STEP_PERIOD
  bool over_cap = false;      // a counter is above WORK_CAP (only looked at when a period passed)
  bool passed() const { return work_passed || prime_passed; }
};

// Takes the whole periods out of a counter's share since the last look; true
// when there was one. The share stays congruent to the total modulo the
// period, so a run resumed from a state passes the same entries.
inline bool take_period(Tally &t, uint64_t period) {
  if (t.since_policy <= period - 1) return false;
  t.since_policy %= period;
  return true;
}

inline PeriodLook look_at_periods(SearchState &s) {
  PeriodLook look;
  look.work_passed = take_period(s.workpoint, WORK_PERIOD);
  look.prime_passed = take_period(s.primepoint, PRIME_STEP_PERIOD);
  if (look.passed()) look.over_cap = s.workpoint.total > WORK_CAP || s.primepoint.total > WORK_CAP;
  return look;
}
