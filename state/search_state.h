// The state of one walk: the slot stack of the current candidate, the bounds
// of the work unit, the sector countdown and the progress counters. The walk,
// the weirdness test and the state files all work on one such object, handed
// to them by whoever runs the walk.
#pragma once

#include <cstdint>

#include <gmp.h>

#include "base/tally.h"
#include "base/wide_int.h"

constexpr unsigned SLOT_COUNT = 129;            // slot 0 is the empty product
constexpr uint64_t WP_MODULUS = 200000000;      // work between two looks of the entry policy
constexpr uint64_t PP_MODULUS = 400000000;      // prime steps between two looks of the entry policy
constexpr uint64_t WORK_CAP = 40000000000ULL;   // a run stops once a counter passes this
constexpr uint64_t DEFAULT_EXCESS_BOUND = 100000000000000ULL;
// A sector starts where the room after a slot falls to at most SECTOR_FACTOR
// times the square of the slot's factor bound.
constexpr uint64_t SECTOR_FACTOR = 10000000000ULL;

struct SearchState {
  // Slot stack. Slot 0 is the empty product; slots 1..slotptr-1 hold the
  // prime powers of the current candidate's prefix, slot slotptr the one
  // being varied.
  uint64_t position[SLOT_COUNT];    // table position of the slot's prime (counted on past the table)
  uint32_t exponent[SLOT_COUNT];
  uint64_t prime[SLOT_COUNT];
  uint64_t next_prime[SLOT_COUNT];  // the prime after it
  mpz_t product[SLOT_COUNT];        // product of the prime powers of slots 1..a
  mpz_t sigma[SLOT_COUNT];          // its divisor sum
  mpz_t room[SLOT_COUNT];           // upperbound / product, rounded down
  mpz_t factor_bound[SLOT_COUNT];   // a next prime below it gives only abundances above excess_bound
  uint32_t slotptr = 1;

  // Work-unit bounds (the state file's names).
  mpz_t upperbound;
  mpz_t lowerbound;
  uint64_t excess_bound = DEFAULT_EXCESS_BOUND;
  uint32_t inp_sec_num = 0;  // sectors of the work unit
  uint64_t sec_num = 0;      // sector countdown

  // After a start from a checkpoint, start-up adds 1 to the countdown for the
  // sector start that the resume descent meets again on the restored path.
  // When the path holds none, the descent gives that 1 back on reaching the
  // first new slot, or the run would walk one sector too many.
  bool resume_take_back = false;

  // Progress counters (the state file's p_cnt, workpoint, primepoint, checksum).
  uint64_t p_cnt = 0;        // candidates tested
  Tally work;                // divisor work: workpoint
  Tally prime_steps;         // prime steps: primepoint
  uint64_t checksum = 0;     // nodes of the subset-sum search

  SearchState();
  ~SearchState();
  SearchState(const SearchState &) = delete;
  SearchState &operator=(const SearchState &) = delete;

  // Back to the start-up values: slot 0 as the empty product, counters
  // cleared, excess_bound at its default.
  void reset();
};

// Sets factor_bound[a] from product[a], sigma[a] and next_prime[a]: a next
// prime q below it makes n*q abundant with an abundance above excess_bound.
// Never below next_prime[a] - 1.
void set_factor_bound(SearchState &s, unsigned a);

// The progress fraction: the largest of the sector share and the two counter
// shares, each clamped to 0..1.
double progress_fraction(const SearchState &s);
