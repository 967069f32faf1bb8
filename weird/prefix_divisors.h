// Sorted divisor lists of the walk's prefix products, kept from one candidate
// to the next. The walk tries many candidates under the same prefix (slots
// 1..a-1 fixed while slot a runs through its primes and exponents), so the
// divisors of the prefix are merged once and every candidate's bounded list
// is formed from them by merging, never by sorting.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/wide_int.h"
#include "state/search_state.h"
#include "weird/divisors.h"

// out = merge(a, p * b) without the products of 2^64 or more; both inputs
// ascending and their merged values distinct. Returns the length of out.
template <typename Out>
uint32_t merge_scaled(const uint64_t *a, uint32_t na, const uint64_t *b, uint32_t nb, uint64_t p, Out *out) {
  const uint64_t limit = UINT64_MAX / p;  // p * y fits exactly when y <= limit
  uint32_t j_end = 0;
  while (j_end < nb && b[j_end] <= limit) ++j_end;
  uint32_t i = 0, j = 0, k = 0;
  // Branch-free: which side is smaller is unpredictable.
  while (i < na && j < j_end) {
    const uint64_t x = a[i];
    const uint64_t y = b[j] * p;
    const bool take_x = x < y;
    out[k++] = take_x ? x : y;
    i += take_x;
    j += !take_x;
  }
  while (i < na) out[k++] = a[i++];
  while (j < j_end) out[k++] = b[j++] * p;
  return k;
}

// The ascending list of the divisors below 2^64 of the product of the prime
// powers of slots 1..level as they stand now; candidates' lists are bounded
// by an abundance below 2^64, so larger divisors are never needed. Rebuilds
// only the levels whose slots changed since the last call. `scratch`
// receives room for 2^21 entries, free until the next call. Returns null
// when the lists cannot be held (then the caller builds the list the plain
// way).
const uint64_t *prefix_divisor_list(const SearchState &s, uint32_t level, uint32_t &length, uint64_t *&scratch);

// Changes with every call of prefix_divisor_list, the one way in which the
// lists change: each call may rebuild levels, and the scratch it lends lies
// where the lists of deeper levels stood. A PrefixDivisors kept beyond the
// next call is stale once this has changed.
extern uint64_t prefix_lists_generation_count;
inline uint64_t prefix_lists_generation() { return prefix_lists_generation_count; }

// The key of t >= 1 in a list's finer index: its bit length and the four
// bits after its leading one. Keys rise with t, and cut each octave into
// sixteen, so that few values share a key. Written as 16 (63 - lz) plus
// those five bits less 16, in the width of a pointer, so that a lookup
// folds the constant into its address.
constexpr uint32_t FINE_KEYS = 64 * 16;
inline size_t fine_key(uint64_t t) {
  const unsigned lz = static_cast<unsigned>(__builtin_clzll(t));
  return static_cast<size_t>((t << lz) >> 59) + 992 - 16 * static_cast<size_t>(lz);
}

// A prefix's divisor list with its running sums and two indexes, so that
// the values of a given bit length, or of a given key, are a short stretch
// of the list.
struct PrefixDivisors {
  const uint64_t *values;
  const U128 *sums;       // sums[k] = values[0] + .. + values[k]
  const uint32_t *below;  // below[b] values are below 2^b (b = 0..64)
  const uint32_t *fine;   // fine[k] values have keys below k (k = 0..FINE_KEYS)
  uint32_t length;
  uint64_t tau;    // the number of all divisors of the product, capped at 2^21
  uint64_t stamp;  // the same while this list stands, new after every rebuild
};

// The list of prefix_divisor_list for `level` with its sums and index, which
// are formed once per rebuilt level, on first demand. Returns false when the
// lists cannot be held.
bool prefix_divisors_with_sums(const SearchState &s, uint32_t level, PrefixDivisors &out);
