// Prime table: filled on demand, whole sieve segments at a time, from the
// front; bound lookups go through the 1000-entry index to one block of 5000
// primes, and a block is indexed once it is filled.
#include "primes/prime_table.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <vector>

#include "primes/prime_scan.h"
#include "primes/prime_sieve.h"

namespace {
bool table_missing = false;  // constant-initialised, so set before the tables below

// n entries (each `value` when one is given); empty, and the table marked
// missing, when the memory is not there.
template <typename V, typename... Value>
V make_table(size_t n, Value... value) {
  try {
    return V(n, value...);
  } catch (const std::bad_alloc &) {
    table_missing = true;
    return V();
  }
}

constexpr uint64_t BLOCK = 5000;
uint64_t filled = 0;   // entries of primes that hold primes
uint64_t indexed = 0;  // blocks whose end is in primeseg

// Made on the first fill: its sieving primes are a few thousand small values.
PrimeSieve &sieve() {
  static PrimeSieve s;
  return s;
}

// At least count primes (at most the whole table), whole segments at a time.
void fill_to(uint64_t count) {
  if (count > TABLE_PRIME_COUNT) count = TABLE_PRIME_COUNT;
  while (filled < count) filled += sieve().next_segment(primes.data() + filled, TABLE_PRIME_COUNT - filled);
  for (; indexed < PRIMESEG_COUNT && BLOCK * (indexed + 1) <= filled; ++indexed)
    // Every index here is below TABLE_PRIME_COUNT, which a size_t holds on
    // every host (32-bit ones included).
    primeseg[static_cast<size_t>(indexed)] = primes[static_cast<size_t>(BLOCK * indexed + BLOCK - 1)];
}
}  // namespace

// Created before the entry point runs, in this order.
std::vector<uint32_t, UnzeroedAllocator<uint32_t>> primes =
    make_table<std::vector<uint32_t, UnzeroedAllocator<uint32_t>>>(TABLE_PRIME_COUNT);
std::vector<uint64_t> primeseg = make_table<std::vector<uint64_t>>(PRIMESEG_COUNT, UINT64_MAX);

bool prime_table_missing() { return table_missing; }

uint64_t prime_table_filled() { return filled; }

void fill_prime_table() { fill_to(TABLE_PRIME_COUNT); }

uint64_t table_prime(uint64_t j) {
  if (j >= filled) fill_to(j + 1);
  return primes[static_cast<size_t>(j)];  // j < TABLE_PRIME_COUNT
}

void fill_prime_table_through(uint64_t p) {
  while (filled < TABLE_PRIME_COUNT && (filled == 0 || primes[static_cast<size_t>(filled - 1)] < p))
    fill_to(filled + 1);
}

uint64_t table_position_at_least(uint64_t m, Tally &primepoint) {
  primepoint.add(1);
  // The first prime >= m filled, and the whole block it lies in, so that
  // the block is indexed and the search inside it sees only primes.
  fill_prime_table_through(m);
  fill_to((filled + BLOCK - 1) / BLOCK * BLOCK);
  const uint64_t v = m - 1;
  // Upper-bound search over the block ends (an unfilled block's end is the
  // largest value), then inside the block found.
  // Positions found by the searches are never negative, and a block's start
  // is below TABLE_PRIME_COUNT, which every host's iterator difference holds.
  const uint64_t k = static_cast<uint64_t>(std::upper_bound(primeseg.begin(), primeseg.end(), v) - primeseg.begin());
  const auto first = primes.begin() + static_cast<std::ptrdiff_t>(BLOCK * k);
  return static_cast<uint64_t>(std::upper_bound(first, first + BLOCK, v) - primes.begin());
}

uint64_t next_prime_after(uint64_t p, uint64_t j, Tally &primepoint) {
  if (j < TABLE_PRIME_COUNT - 1) {
    primepoint.add(1);
    return table_prime(j + 1);
  }
  return scan_prime_from(p + 2, primepoint);
}
