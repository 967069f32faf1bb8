// The run's start-up values and its progress fraction.
#include "state/search_state.h"

void SearchState::reset() {
  clear();
  for (unsigned i = 0; i < SLOT_COUNT; ++i) next_prime[i] = 0;
  next_prime[0] = 3;
  inp_sec_num = 0;
  resume_take_back = false;
}

namespace {
double clamp01(double x) {
  if (x > 1.0) return 1.0;
  if (x < 0.0) return 0.0;
  return x;
}
}  // namespace

double progress_fraction(const SearchState &s) {
  // A work unit without sectors has no sector share at all.
  double sectors = 0.0;
  if (s.inp_sec_num != 0) sectors = 1.0 - static_cast<double>(s.sec_num) / static_cast<double>(s.inp_sec_num);
  const double cap = static_cast<double>(WORK_CAP);
  const double shares[] = {clamp01(sectors), clamp01(static_cast<double>(s.workpoint.total) / cap),
                           clamp01(static_cast<double>(s.primepoint.total) / cap)};
  double f = shares[0];
  for (double x : shares)
    if (x > f) f = x;
  return f;
}
