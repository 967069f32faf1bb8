// The process's CPU clock.
#include "platform/cpu_clock.h"

#include <ctime>

// Reads the process CPU clock in nanosecond units, falling back to std::clock when that is missing
// or fails.
double process_cpu_seconds() {
#ifdef CLOCK_PROCESS_CPUTIME_ID
  timespec t;
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t) == 0) return static_cast<double>(t.tv_sec) + 1e-9 * t.tv_nsec;
#endif
  return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}
