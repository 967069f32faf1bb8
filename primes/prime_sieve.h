// The primes in increasing order, one segment at a time: an odd-only
// segmented bit sieve that can stop after any segment and go on later, so
// that the prime table is filled only as far as a run reaches into it.
#pragma once

#include <cstdint>
#include <vector>

class PrimeSieve {
 public:
  PrimeSieve();

  // Writes the primes of the next segment, ascending, to out: at most room
  // of them (the rest of that segment is then dropped); returns how many.
  // The first segment starts with 2. Exact up to the table's last prime,
  // 86,028,121: the sieving primes reach its square root.
  uint64_t next_segment(uint32_t *out, uint64_t room);

 private:
  std::vector<uint32_t> sievers_;   // the odd primes 13 .. 9,274
  std::vector<uint64_t> next_bit_;  // each siever's next multiple, as a bit of the coming segment
  std::vector<uint64_t> pattern_;   // a segment with the multiples of 3, 5, 7 and 11 struck out
  std::vector<uint64_t> segment_;
  uint64_t low_ = 3;  // the odd number of the coming segment's bit 0
};
