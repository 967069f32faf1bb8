// Cache of the prefix divisor lists: one contiguous arena holding the lists
// of levels 0..k one after the other, each level tagged with the prime and
// exponent it was built for.
#include "weird/prefix_divisors.h"

#include <algorithm>
#include <cstdlib>

namespace {

// A candidate passes the divisor-count guard only with at most 2^20 divisors,
// so its prefix has at most 2^19; the lists of all levels together hold at
// most twice the deepest one, plus as much again as merge scratch.
constexpr uint64_t ARENA_CAPACITY = 2 * DIVISOR_CAPACITY;
constexpr uint64_t ARENA_ALLOCATION = ARENA_CAPACITY + 2 * DIVISOR_CAPACITY;  // + the candidate's scratch

uint64_t *arena = nullptr;
U128 *sum_arena = nullptr;  // running sums, at the same offsets as the lists
bool sums_ready[SLOT_COUNT];
uint32_t level_below[SLOT_COUNT][65];
uint32_t level_fine[SLOT_COUNT][FINE_KEYS + 1];
uint64_t level_tau[SLOT_COUNT];    // divisors of the level's product in all, at most 2^21
uint64_t level_stamp[SLOT_COUNT];  // changes whenever the level's list is rebuilt
uint64_t builds = 0;               // lists built so far: the source of the stamps
uint64_t level_offset[SLOT_COUNT + 1];
uint32_t level_length[SLOT_COUNT];
uint64_t level_prime[SLOT_COUNT];
uint32_t level_exponent[SLOT_COUNT];
uint32_t valid_levels = 0;  // levels 0..valid_levels-1 are cached

}  // namespace

uint64_t prefix_lists_generation_count = 0;

const uint64_t *prefix_divisor_list(const SearchState &s, uint32_t level, uint32_t &length, uint64_t *&scratch) {
  // Whatever follows may rebuild a level or lend the room of deeper ones.
  ++prefix_lists_generation_count;
  if (arena == nullptr) {
    arena = static_cast<uint64_t *>(std::malloc(ARENA_ALLOCATION * sizeof(uint64_t)));
    if (arena == nullptr) return nullptr;
  }
  if (valid_levels == 0) {
    arena[0] = 1;
    sums_ready[0] = false;
    level_offset[0] = 0;
    level_length[0] = 1;
    level_tau[0] = 1;
    level_stamp[0] = ++builds;
    level_offset[1] = 1;
    valid_levels = 1;
  }
  uint32_t v = 1;
  while (v < valid_levels && v <= level && level_prime[v] == s.prime[v] && level_exponent[v] == s.exponent[v]) ++v;
  valid_levels = v;  // deeper levels are overwritten below or by the scratch
  for (; v <= level; ++v) {
    // divisors(m p^j) = divisors(m) merged with p * divisors(m p^(j-1)).
    const uint64_t *base = arena + level_offset[v - 1];
    const uint32_t nbase = level_length[v - 1];
    const uint64_t p = s.prime[v];
    const uint32_t e = s.exponent[v];
    const uint64_t total = static_cast<uint64_t>(nbase) * (static_cast<uint64_t>(e) + 1);
    const uint64_t start = level_offset[v];
    if (start + 2 * total > ARENA_CAPACITY) return nullptr;
    uint64_t *out = arena + start;
    uint64_t *spare = out + total;
    // Ping-pong so that the last merge lands in `out`.
    uint64_t *cur = (e % 2 == 0) ? out : spare;
    uint64_t *other = (e % 2 == 0) ? spare : out;
    uint32_t len = nbase;
    for (uint32_t k = 0; k < nbase; ++k) cur[k] = base[k];
    for (uint32_t j = 1; j <= e; ++j) {
      len = merge_scaled(base, nbase, cur, len, p, other);
      uint64_t *t = cur;
      cur = other;
      other = t;
    }
    level_length[v] = len;
    sums_ready[v] = false;
    level_prime[v] = p;
    level_exponent[v] = e;
    level_tau[v] = std::min<uint64_t>(level_tau[v - 1] * (static_cast<uint64_t>(e) + 1), 2 * DIVISOR_CAPACITY);
    level_stamp[v] = ++builds;
    level_offset[v + 1] = start + len;
    valid_levels = v + 1;
  }
  length = level_length[level];
  scratch = arena + level_offset[level + 1];
  return arena + level_offset[level];
}

bool prefix_divisors_with_sums(const SearchState &s, uint32_t level, PrefixDivisors &out) {
  uint64_t *scratch = nullptr;
  uint32_t length = 0;
  const uint64_t *values = prefix_divisor_list(s, level, length, scratch);
  if (values == nullptr) return false;
  if (sum_arena == nullptr) {
    sum_arena = static_cast<U128 *>(std::malloc(ARENA_CAPACITY * sizeof(U128)));
    if (sum_arena == nullptr) return false;
  }
  U128 *sums = sum_arena + level_offset[level];
  if (!sums_ready[level]) {
    // At most 2^19 values below 2^64: the sums fit in 128 bits.
    U128 running = 0;
    for (uint32_t k = 0; k < length; ++k) sums[k] = running += values[k];
    uint32_t *below = level_below[level];
    uint32_t k = 0;
    below[0] = 0;
    for (uint32_t b = 1; b <= 64; ++b) {
      while (k < length && (b == 64 || values[k] < (uint64_t{1} << b))) ++k;
      below[b] = k;
    }
    uint32_t *fine = level_fine[level];
    uint32_t next_key = 0;
    for (k = 0; k < length; ++k) {
      const uint32_t key = static_cast<uint32_t>(fine_key(values[k]));
      while (next_key <= key) fine[next_key++] = k;
    }
    while (next_key <= FINE_KEYS) fine[next_key++] = length;
    sums_ready[level] = true;
  }
  out = {values, sums, level_below[level], level_fine[level], length, level_tau[level], level_stamp[level]};
  return true;
}
