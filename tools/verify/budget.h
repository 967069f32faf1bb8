// The resource limit of one verification: CPU seconds, looked at every so
// many steps of work so that the clock costs nothing. Once spent it stays
// spent, and every method that was cut short says so: its answer is then
// "gave up", never a guess.
#pragma once

#include <cstdint>

class Budget {
 public:
  // `seconds` of CPU time from now (process time: the verifier runs on one thread).
  explicit Budget(double seconds);

  // Counts `steps` of work; false once the time is spent.
  bool spend(uint64_t steps = 1) {
    if (spent_) return false;
    pending_ += steps;
    if (pending_ < CLOCK_EVERY) return true;
    pending_ = 0;
    return look_at_clock();
  }
  bool spent() const { return spent_; }
  // A budget of `share` of what is left of this one, for a stage that must
  // leave time to the stages after it.
  Budget part(double share) const;
  double seconds_used() const;
  double limit() const { return limit_; }

 private:
  // Steps of work between two looks at the clock: about a millisecond of
  // the cheapest step.
  static constexpr uint64_t CLOCK_EVERY = 1 << 16;
  bool look_at_clock();
  double start_, limit_;
  uint64_t pending_ = 0;
  bool spent_ = false;
};
