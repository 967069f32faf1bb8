// The table of the first 5,000,000 primes (2 .. 86,028,121) with its coarse
// index of 1000 block ends, filled from the front as far as the run asks,
// and the two questions the walk asks of it.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "base/tally.h"

constexpr uint64_t TABLE_PRIME_COUNT = 5000000;
constexpr uint64_t TABLE_LAST_PRIME = 86028121;  // the 5,000,000th prime
constexpr uint64_t PRIMESEG_COUNT = 1000;
constexpr uint64_t POSITION_OF_7 = 3;  // primes[3] = 7

// Allocates without zeroing: the table's memory is touched only as far as
// it is filled, so a run that needs few primes faults in few pages.
template <class T>
struct UnzeroedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UnzeroedAllocator<U>;
  };
  UnzeroedAllocator() = default;
  template <class U>
  UnzeroedAllocator(const UnzeroedAllocator<U> &) {}
  template <class U>
  void construct(U *p) noexcept {
    ::new (static_cast<void *>(p)) U;
  }
  template <class U, class... A>
  void construct(U *p, A &&...a) {
    ::new (static_cast<void *>(p)) U(std::forward<A>(a)...);
  }
};

// The table and its index. Allocated before the entry point runs; empty when
// that failed. Every table prime is below 2^32, so the table holds 32-bit
// values: 20 MB. Only the first prime_table_filled() entries hold primes,
// and an index entry whose block is not filled yet is UINT64_MAX; the
// lookups below and table_prime fill what they need, any other reader calls
// fill_prime_table first.
extern std::vector<uint32_t, UnzeroedAllocator<uint32_t>> primes;
extern std::vector<uint64_t> primeseg;

// True when the table could not be allocated.
bool prime_table_missing();

// How many entries of the table hold primes so far.
uint64_t prime_table_filled();

// Fills the whole table and its index.
void fill_prime_table();

// The prime at position j < TABLE_PRIME_COUNT, filling the table up to it.
uint64_t table_prime(uint64_t j);

// Fills the table at least up to the prime p (p at most the last table prime).
void fill_prime_table_through(uint64_t p);

// Position of the smallest table prime >= m, for 1 <= m <= 86,028,121; its
// value is primes[position], filled. Counts one prime step.
uint64_t table_position_at_least(uint64_t m, Tally &primepoint);

// The prime that follows prime p at ordinal j: from the table while j is
// below TABLE_PRIME_COUNT-1 (one prime step), else, past the table, by
// scanning from p+2 (one step per rejected candidate).
uint64_t next_prime_after(uint64_t p, uint64_t j, Tally &primepoint);
