// The one shared search state: the slot stack of the current candidate, the
// bounds of the work unit, the prime table, the divisor list of the candidate
// under test, the progress counters and the scratch big integers. Every
// subsystem reads and writes these variables directly; there is exactly one
// instance, living for the whole run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include <gmp.h>

typedef unsigned __int128 U128;

constexpr unsigned SLOT_COUNT = 129;          // slot 0 is the empty product
constexpr uint64_t DIVISOR_CAPACITY = 1048576; // 2^20 entries of the divisor list
constexpr uint64_t TABLE_PRIME_COUNT = 5000000;
constexpr uint64_t TABLE_LAST_PRIME = 86028121; // the 5,000,000th prime
constexpr uint64_t PRIMESEG_COUNT = 1000;
constexpr uint64_t WP_MODULUS = 200000000;
constexpr uint64_t PP_MODULUS = 400000000;
constexpr uint64_t WORK_CAP = 40000000000ULL;
constexpr uint64_t DEFAULT_EXCESS_BOUND = 100000000000000ULL;
constexpr int LINE_READ_SIZE = 4095;           // a line read takes at most 4094 characters

// Slot stack.
extern uint64_t factor_val[SLOT_COUNT];
extern uint32_t multip[SLOT_COUNT];
extern uint64_t factor[SLOT_COUNT];
extern mpz_t factored[SLOT_COUNT];
extern mpz_t presum[SLOT_COUNT];
extern mpz_t residue[SLOT_COUNT];
extern uint64_t next_factor[SLOT_COUNT];
extern mpz_t factor_bound[SLOT_COUNT];
extern uint32_t slotptr;

// Work-unit bounds and constants.
extern mpz_t upperbound;
extern mpz_t lowerbound;
extern uint64_t excess_bound;
extern const uint64_t SEC_CONST;
extern const uint64_t prime_cnt;
extern uint32_t inp_sec_num;
extern uint64_t sec_num;

// Progress counters.
extern uint64_t p_cnt;
extern uint64_t workpoint;
extern uint64_t wp_res;
extern uint64_t primepoint;
extern uint64_t pp_res;
extern uint64_t checksum;

// Prime table and its coarse index (filled by primeSieve). Every table prime
// is below 2^32, so the table holds 32-bit values: 20 MB.
extern std::vector<uint32_t> primes;
extern std::vector<uint64_t> primeseg;

// Barriers of the probable-prime test.
extern mpz_t mpzPseudoBarrier;
extern mpz_t mpzPseudoBarrierLarge;

// Divisor list of the candidate under test.
extern U128 *divisors;
extern uint32_t divisor_cnt;

// Input and output.
extern FILE *fio;
extern char buffer[4096];

// Scratch big integers.
extern mpz_t cnv128tmp, gtmp, gtmp1, gtmp2, gtmp3, gtmp4, gtmp5;
extern mpz_t ltmp, ltmp1, ltmp2, ltmp3, ltmp4;

// True when the tables created before start-up could not be allocated.
bool state_tables_missing();

// Initialises every big integer of the state and sets all variables to their
// start-up values (slot 0 as the empty product, counters cleared, excess_bound
// at its default). If the big integers are already live they are released
// first, so tests can call it between cases.
void state_init();

// Releases the big integers initialised by state_init (not the barriers).
void state_release();

// True between state_init and state_release.
bool state_live();

// One prime step: the unit of primepoint and pp_res.
inline void count_prime_steps(uint64_t n) {
  primepoint += n;
  pp_res += n;
}

// Divisor work: the unit of workpoint and wp_res.
inline void count_work(uint64_t n) {
  workpoint += n;
  wp_res += n;
}
