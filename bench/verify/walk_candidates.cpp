// Prints candidates that the worker tests in a work unit: the walk of the
// unit from its start with the worker's sector countdown, every abundant
// candidate of abundance up to the unit's bound counted, and every
// EVERY-th one printed, up to COUNT of them. They are the numbers whose
// verification speed bench/verify/verify_speed.sh measures.
//   walk_candidates UNIT [COUNT [EVERY]]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "primes/prime_table.h"
#include "search/walk.h"
#include "state/state_file.h"

namespace {

uint64_t wanted = 20, every = 1, seen = 0, printed = 0;

void print(U128 n) {
  char digits[40];
  size_t k = sizeof digits;
  digits[--k] = '\0';
  do {
    digits[--k] = static_cast<char>('0' + static_cast<int>(n % 10));
    n /= 10;
  } while (n != 0);
  std::printf("%s\n", digits + k);
}

void tested(SearchState &s, U128 n, U128 abundance) {
  if (abundance > s.abundance_bound || printed >= wanted) return;
  if (seen++ % every == 0) {
    print(n);
    ++printed;
  }
}

WalkStep at_entry(SearchState &s, bool sector_start, void *) {
  if (printed >= wanted) return WalkStep::Stop;
  return sector_start ? count_sector(s) : WalkStep::Go;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: walk_candidates UNIT [COUNT [EVERY]]\n");
    return 2;
  }
  if (argc > 2) wanted = std::strtoull(argv[2], nullptr, 10);
  if (argc > 3) every = std::strtoull(argv[3], nullptr, 10);
  FILE *in = std::fopen(argv[1], "rb");
  if (in == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  fill_prime_table();
  StateRecord unit;
  std::string error;
  const bool ok = read_state(in, StateKind::Input, unit, error);
  std::fclose(in);
  if (!ok) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
    return 1;
  }
  SearchState &s = *new SearchState;
  load_state(s, unit, true);
  walk(s, WalkHooks{at_entry, nullptr, tested});
  return 0;
}
