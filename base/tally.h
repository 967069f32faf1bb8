// A progress counter: its running total, kept in the state file, and the part
// of it since the entry policy last took its share out.
#pragma once

#include <cstdint>

struct Tally {
  uint64_t total = 0;
  uint64_t since_policy = 0;

  void add(uint64_t n) {
    total += n;
    since_policy += n;
  }
};
