// The state file: the line layout shared by the work unit "inp.txt", the
// checkpoint "ckpt.txt" and the result "result.txt", and the findings tail
// that a result carries after it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "state/search_state.h"

constexpr const char *INPUT_NAME = "inp.txt";       // logical name
constexpr const char *RESULT_NAME = "result.txt";   // logical name
constexpr const char *CHECKPOINT_NAME = "ckpt.txt"; // plain name in the working directory
constexpr const char *FINDINGS_NAME = "err.txt";    // plain name in the working directory
constexpr int LINE_READ_SIZE = 4095;                // a line read takes at most 4094 characters
constexpr int FINDINGS_TAIL_PIECES = 20;            // pieces of "err.txt" a result carries

// Writes the nine header lines and the slot lines of slots 1..slotptr-1.
void write_state(FILE *out, const SearchState &s);

// Writes the findings tail of a result: up to 20 pieces of "err.txt", each
// followed by a line feed, or the completion mark when there is no findings
// file: "c" when the sectors are used up (sec_num 0), "t" otherwise. Returns
// 0, or the errno when "err.txt" exists but cannot be read.
int write_findings(FILE *out, const SearchState &s);

// One stored slot of a state file.
struct StoredSlot {
  uint64_t position;
  uint32_t exponent;
  uint64_t prime;
};

// A state file as read and checked, before it is applied to the search state.
struct StoredState {
  mpz_t upper;
  mpz_t lower;
  uint64_t excess;
  uint32_t slots;  // slotptr
  uint64_t p_cnt;
  uint64_t workpoint;
  uint64_t primepoint;
  uint64_t checksum;
  uint64_t sec_num;
  StoredSlot slot[SLOT_COUNT];  // entries 1..slots-1
};

// A StoredState whose two big integers live as long as it does.
struct HeldState {
  StoredState st;
  HeldState() { mpz_inits(st.upper, st.lower, nullptr); }
  ~HeldState() { mpz_clears(st.upper, st.lower, nullptr); }
  HeldState(const HeldState &) = delete;
  HeldState &operator=(const HeldState &) = delete;
};

enum class StateKind { Input, Checkpoint };

// Reads a state file from an open stream and checks that the walk can start
// from it. On success fills `st` (whose big integers the caller initialised)
// and returns true; otherwise returns false and sets `error` to
// "line N: what is wrong". Needs the prime table.
bool read_state(FILE *in, StateKind kind, StoredState &st, std::string &error);

// Applies a checked state to the search state and rebuilds room, sigma,
// product, next_prime and factor_bound of every stored slot. The prime steps
// of the rebuild stay in the counters only when `count_steps` is set.
void load_state(SearchState &s, const StoredState &st, bool count_steps);
