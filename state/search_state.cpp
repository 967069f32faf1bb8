// Storage of the shared search state and its initialisation and release.
#include "state/search_state.h"

#include <cstdlib>
#include <new>

uint64_t factor_val[SLOT_COUNT];
uint32_t multip[SLOT_COUNT];
uint64_t factor[SLOT_COUNT];
mpz_t factored[SLOT_COUNT];
mpz_t presum[SLOT_COUNT];
mpz_t residue[SLOT_COUNT];
uint64_t next_factor[SLOT_COUNT];
mpz_t factor_bound[SLOT_COUNT];
uint32_t slotptr = 1;

mpz_t upperbound;
mpz_t lowerbound;
uint64_t excess_bound = DEFAULT_EXCESS_BOUND;
const uint64_t SEC_CONST = 10000000000ULL;
const uint64_t prime_cnt = TABLE_PRIME_COUNT;
uint32_t inp_sec_num = 0;
uint64_t sec_num = 0;

uint64_t p_cnt = 0;
uint64_t workpoint = 0;
uint64_t wp_res = 0;
uint64_t primepoint = 0;
uint64_t pp_res = 0;
uint64_t checksum = 0;

namespace {
bool tables_missing = false;  // constant-initialised, so set before the tables below

template <typename T>
std::vector<T> make_table(size_t n) {
  try {
    return std::vector<T>(n);
  } catch (const std::bad_alloc &) {
    tables_missing = true;
    return std::vector<T>();
  }
}

U128 *make_divisor_list() {
  // malloc, not a zero-filled array: pages are only touched as lists grow.
  void *p = std::malloc(DIVISOR_CAPACITY * sizeof(U128));
  if (p == nullptr) tables_missing = true;
  return static_cast<U128 *>(p);
}
}  // namespace

// Created before the entry point runs, in this order.
std::vector<uint32_t> primes = make_table<uint32_t>(TABLE_PRIME_COUNT);
std::vector<uint64_t> primeseg = make_table<uint64_t>(PRIMESEG_COUNT);
U128 *divisors = make_divisor_list();
uint32_t divisor_cnt = 0;

mpz_t mpzPseudoBarrier;
mpz_t mpzPseudoBarrierLarge;

FILE *fio = nullptr;
char buffer[4096];

mpz_t cnv128tmp, gtmp, gtmp1, gtmp2, gtmp3, gtmp4, gtmp5;
mpz_t ltmp, ltmp1, ltmp2, ltmp3, ltmp4;

namespace {
bool live = false;

mpz_ptr scratch_list[] = {upperbound, lowerbound, gtmp,  gtmp1, gtmp2, gtmp3, gtmp4,
                          gtmp5,      ltmp,       ltmp1, ltmp2, ltmp3, ltmp4, cnv128tmp};
}  // namespace

bool state_tables_missing() { return tables_missing; }

bool state_live() { return live; }

void state_init() {
  if (live) state_release();
  for (unsigned i = 0; i < SLOT_COUNT; ++i) {
    multip[i] = 0;
    factor[i] = 0;
    factor_val[i] = 0;
    next_factor[i] = 0;
    mpz_init(residue[i]);
    mpz_init(presum[i]);
    mpz_init(factored[i]);
    mpz_init(factor_bound[i]);
  }
  slotptr = 1;
  mpz_set_ui(presum[0], 1);
  mpz_set_ui(factored[0], 1);
  next_factor[0] = 3;
  p_cnt = workpoint = wp_res = primepoint = pp_res = checksum = sec_num = 0;
  excess_bound = DEFAULT_EXCESS_BOUND;
  divisor_cnt = 0;
  for (mpz_ptr z : scratch_list) mpz_init(z);
  live = true;
}

void state_release() {
  if (!live) return;
  for (unsigned i = 0; i < SLOT_COUNT; ++i) {
    mpz_clear(factored[i]);
    mpz_clear(residue[i]);
    mpz_clear(presum[i]);
    mpz_clear(factor_bound[i]);
  }
  for (mpz_ptr z : scratch_list) mpz_clear(z);
  live = false;
}
