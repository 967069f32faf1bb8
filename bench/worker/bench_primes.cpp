// Benchmarks of the prime arithmetic: the sieve that fills the whole table
// (paid at every start and restart of a task that reaches the table's end),
// the table lookups, and
// the scan for primes above the table at several magnitudes, which covers
// the three regimes of the probable-prime test (bases 2, 7, 61; bases 2, 3,
// 5, 7; base 2 plus the strong Lucas test).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "base/tally.h"
#include "primes/prime_scan.h"
#include "primes/prime_sieve.h"
#include "primes/prime_table.h"

namespace {

Tally prime_steps;  // the steps the benchmarks count

void ensure_state() {
  static const bool ready = [] {
    fill_prime_table();
    return true;
  }();
  (void)ready;
}

void BM_PrimeSieve(benchmark::State &state) {
  ensure_state();
  std::vector<uint32_t> out(TABLE_PRIME_COUNT);
  for (auto _ : state) {
    PrimeSieve sieve;
    for (uint64_t n = 0; n < TABLE_PRIME_COUNT;) n += sieve.next_segment(out.data() + n, TABLE_PRIME_COUNT - n);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.counters["last"] = static_cast<double>(out[TABLE_PRIME_COUNT - 1]);
}
BENCHMARK(BM_PrimeSieve)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_TablePrimeAtLeast(benchmark::State &state) {
  ensure_state();
  std::mt19937_64 rng(1);
  uint64_t bounds[4096];
  for (uint64_t &m : bounds) m = 1 + rng() % TABLE_LAST_PRIME;
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(table_position_at_least(bounds[i++ & 4095], prime_steps));
}
BENCHMARK(BM_TablePrimeAtLeast);

// Consecutive primes from an odd start: each iteration finds the prime after
// the previous one, as the walk does beyond the table.
void BM_ScanPrimeFrom(benchmark::State &state) {
  ensure_state();
  const uint64_t start = static_cast<uint64_t>(state.range(0)) | 1;
  uint64_t c = start;
  const uint64_t steps0 = prime_steps.total;
  for (auto _ : state) {
    const uint64_t q = scan_prime_from(c, prime_steps);
    benchmark::DoNotOptimize(q);
    c = q + 2;
  }
  state.counters["steps/scan"] =
      benchmark::Counter(static_cast<double>(prime_steps.total - steps0) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ScanPrimeFrom)
    ->ArgName("start")
    ->Arg(86028123)                                     // just above the table
    ->Arg(1000000000LL)                                 // 10^9: bases 2, 7, 61
    ->Arg(10000000000LL)                                // 10^10: bases 2, 3, 5, 7
    ->Arg(1000000000000LL)                              // 10^12: base 2 + Lucas
    ->Arg(1000000000000000LL)                           // 10^15
    ->Arg(4611686018427387904LL)                        // 2^62
    ->Arg(static_cast<int64_t>(9223372036854775807LL))  // 2^63 - 1
    ->Unit(benchmark::kMicrosecond);

// Near 2^64 (the argument type is signed, so the start is fixed here).
void BM_ScanPrimeFromNear2to64(benchmark::State &state) {
  ensure_state();
  uint64_t c = 18446744073709551615ULL - 100000000000ULL;  // 2^64 - 1 - 10^11, odd
  const uint64_t steps0 = prime_steps.total;
  for (auto _ : state) {
    const uint64_t q = scan_prime_from(c, prime_steps);
    benchmark::DoNotOptimize(q);
    c = q + 2;
  }
  state.counters["steps/scan"] =
      benchmark::Counter(static_cast<double>(prime_steps.total - steps0) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ScanPrimeFromNear2to64)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
