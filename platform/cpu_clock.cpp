// The process's CPU clock.
#include "platform/cpu_clock.h"

#include <ctime>
#ifdef _WIN32
#include <windows.h>
#endif

double process_cpu_seconds() {
#ifdef _WIN32
  // MinGW's C runtime has clock_gettime only in winpthread, and its clock()
  // counts wall time; the kernel keeps the process's CPU time itself.
  FILETIME created, exited, kernel, user;
  if (GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) {
    auto seconds = [](const FILETIME &f) {  // in units of 100 ns
      return 1e-7 * static_cast<double>((static_cast<unsigned long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime);
    };
    return seconds(kernel) + seconds(user);
  }
#elif defined(CLOCK_PROCESS_CPUTIME_ID)
  timespec t;
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t) == 0)
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
#endif
  return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}
