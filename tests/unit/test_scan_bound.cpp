// How far the walk's scan beyond the table reaches: every prime it asks for
// lies within a few prime gaps above sqrt(2 upperbound) (the argument is at
// the top of primes/prime_scan.cpp), so below 86,028,157^2 for every upper
// bound the native walk takes. Checked on a whole work unit whose last slot
// runs through 2.28 million primes beyond the table.
//
// Linked with --wrap for scan_prime_from (tests/CMakeLists.txt): the wrapper
// keeps the largest prime the scan returns to the walk and the start-up.
#include "support/fixture.h"

#include <cmath>

#include "base/tally.h"
#include "primes/prime_table.h"

namespace {
uint64_t largest_scanned = 0;
}  // namespace

// The scan is a C++ function: the wrapper pair goes by its mangled name.
extern "C" uint64_t __real__Z15scan_prime_frommR5Tally(uint64_t c, Tally &prime_steps);
extern "C" uint64_t __wrap__Z15scan_prime_frommR5Tally(uint64_t c, Tally &prime_steps) {
  const uint64_t p = __real__Z15scan_prime_frommR5Tally(c, prime_steps);
  if (p > largest_scanned) largest_scanned = p;
  return p;
}

namespace {

class ScanBound : public AbundiaTest {};

TEST_F(ScanBound, ScannedPrimesStayBelowTheRootOfTwiceTheUpperBound) {
  const double upper = 1e21;
  write_file("inp.txt",
             "1000000000000000000000\n0\n100000000000000\n8\n0\n0\n0\n0\n1\n1 1 3\n2 1 5\n3 1 7\n4 1 11\n76 1 389\n"
             "3242 1 29959\n4999999 1 86028121\n");
  largest_scanned = 0;
  EXPECT_EQ(run_entry_sequence(), 0);
  const double bound = std::sqrt(2 * upper) + 17 * 1600;  // 17 prime gaps, each below 1,600 under 2^64
  EXPECT_GT(largest_scanned, TABLE_LAST_PRIME) << "the unit must scan beyond the table";
  EXPECT_LT(static_cast<double>(largest_scanned), bound);
}

}  // namespace
