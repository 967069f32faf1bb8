// Test build of the application that skips work, as a host after credit
// would, and writes everything else as the real application does: its
// result, checkpoints and trail are those of the walk it actually made, so
// every file chains and only walking a stretch again shows what it left out.
// The weirdness test is the work it skips, chosen by ABUNDIA_FORGE:
//   invent   every candidate: the result is the walk's path with no test
//            done (the counters of the tests stay where the unit left them)
//   tenth    one candidate in ten (by a hash), spread over the whole unit
//   stretch  about one period of divisor work (WORK_PERIOD) at once, just
//            after the first resume point: one inner stretch of its trail
//            is wrong, the others are honest walks from the states it
//            logged
// Unset, empty or 0: honest, so that a host can earn a record first and
// start to forge later.
//
// Linked with --wrap for check_weird.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "state/search_state.h"

extern "C" void __real__Z11check_weirdR11SearchStateoo(SearchState &s, unsigned __int128 n,
                                                       unsigned __int128 abundance);

namespace {

enum class Forge { Honest, Invent, Tenth, Stretch };

Forge forge() {
  static const Forge f = [] {
    const char *v = std::getenv("ABUNDIA_FORGE");
    if (v == nullptr) return Forge::Honest;
    if (std::strcmp(v, "invent") == 0) return Forge::Invent;
    if (std::strcmp(v, "tenth") == 0) return Forge::Tenth;
    if (std::strcmp(v, "stretch") == 0) return Forge::Stretch;
    return Forge::Honest;
  }();
  return f;
}

// The candidates of the stretch skipped: how many are left to skip, once
// the first resume point is passed (-1 before).
long long stretch_left = -1;

bool skip(const SearchState &s, unsigned __int128 n) {
  switch (forge()) {
    case Forge::Honest:
      return false;
    case Forge::Invent:
      return true;
    case Forge::Tenth: {
      // A hash of the candidate (a unit's candidates share their small
      // factors, so their residues do not spread).
      uint64_t h = static_cast<uint64_t>(n) ^ static_cast<uint64_t>(n >> 64);
      h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ULL;
      h = (h ^ (h >> 27)) * 0x94d049bb133111ebULL;
      return (h ^ (h >> 31)) % 10 == 0;
    }
    case Forge::Stretch:
      // A tenth of a period past the first resume point, which the walk
      // logs at its first entry after the period passed.
      if (stretch_left < 0 && s.workpoint.total >= WORK_PERIOD + WORK_PERIOD / 10 && s.p_cnt > 0)
        // As many candidates as a period of work has taken so far.
        stretch_left = static_cast<long long>(WORK_PERIOD / (s.workpoint.total / s.p_cnt + 1));
      if (stretch_left <= 0) return false;
      --stretch_left;
      return true;
  }
  return false;
}

}  // namespace

extern "C" void __wrap__Z11check_weirdR11SearchStateoo(SearchState &s, unsigned __int128 n,
                                                       unsigned __int128 abundance) {
  if (!skip(s, n)) __real__Z11check_weirdR11SearchStateoo(s, n, abundance);
}
