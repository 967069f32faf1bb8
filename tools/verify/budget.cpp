// The verifier's CPU budget.
#include "tools/verify/budget.h"

#include "platform/cpu_clock.h"

// Measures use against the process clock as read at construction; part() starts a fresh reading,
// and time spent there counts here too.
Budget::Budget(double seconds) : start_(process_cpu_seconds()), limit_(seconds) {}

bool Budget::look_at_clock() {
  if (seconds_used() > limit_) spent_ = true;
  return !spent_;
}

double Budget::seconds_used() const { return process_cpu_seconds() - start_; }

Budget Budget::part(double share) const {
  const double left = limit_ - seconds_used();
  return Budget(left > 0 ? left * share : 0);
}
