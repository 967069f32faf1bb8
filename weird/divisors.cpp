// Bounded divisor list: the candidate's divisors up to the bound, ascending,
// formed by merging the cached sorted divisors of its prefix (slots
// 1..slotptr-1) with their multiples by the powers of the last prime.
#include "weird/divisors.h"

#include <algorithm>
#include <cstdlib>

#include "weird/findings.h"
#include "weird/prefix_divisors.h"

namespace {
// malloc, not a zero-filled array: pages are only touched as lists grow.
U128 *make_divisor_list() { return static_cast<U128 *>(std::malloc(DIVISOR_CAPACITY * sizeof(U128))); }
}  // namespace

U128 *const divisors = make_divisor_list();
uint32_t divisor_cnt = 0;

namespace {

// Number of leading entries of the ascending list that are <= bound.
template <typename T, typename B>
uint32_t count_at_most(const T *list, uint32_t length, B bound) {
  return static_cast<uint32_t>(std::upper_bound(list, list + length, bound) - list);
}

// The plain way: every product of a prime power with an earlier entry, cut
// at the bound, then sorted. Used only when the prefix lists cannot be held.
uint32_t build_by_sorting(const SearchState &st, U128 bound) {
  divisors[0] = 1;
  uint32_t len = 1;
  for (uint32_t s = 1; s <= st.slotptr; ++s) {
    const U128 p = st.prime[s];
    const uint32_t c = len;
    U128 w = 1;
    for (uint32_t k = 1; k <= st.exponent[s]; ++k) {
      w *= p;
      for (uint32_t l = 0; l < c; ++l) {
        const U128 x = w * divisors[l];
        if (x <= bound) divisors[len++] = x;
      }
    }
  }
  if (len >= 3) std::sort(divisors + 2, divisors + len);
  return len;
}

// divisors(m p^e) up to the bound (< 2^64), from the ascending divisors M of
// m: D_0 = M cut at the bound, D_j = D_0 merged with p * D_(j-1) cut at
// bound / p. The last merge writes the list.
uint32_t build_by_merging(const SearchState &s, const uint64_t *M, uint32_t mlen, uint64_t bound, uint64_t *scratch) {
  const uint64_t p = s.prime[s.slotptr];
  const uint32_t e = s.exponent[s.slotptr];
  // 1 opens every list, whatever the bound (also a bound of 0).
  const uint32_t base = bound == 0 ? 1 : count_at_most(M, mlen, bound);
  const uint64_t limit = bound / p;  // p * x <= bound exactly when x <= bound / p
  const uint64_t *prev = M;
  uint32_t len = base;
  uint64_t *bufs[2] = {scratch, scratch + DIVISOR_CAPACITY};
  for (uint32_t j = 1; j < e; ++j) {
    uint64_t *next = bufs[j & 1];
    len = merge_scaled(M, base, prev, count_at_most(prev, len, limit), p, next);
    prev = next;
  }
  if (e == 0) {
    for (uint32_t k = 0; k < base; ++k) divisors[k] = M[k];
    return base;
  }
  return merge_scaled(M, base, prev, count_at_most(prev, len, limit), p, divisors);
}

}  // namespace

bool divisor_count_fits(const SearchState &s, U128 n) {
  U128 total = 1;
  for (uint32_t k = 1; k <= s.slotptr; ++k) total *= static_cast<U128>(s.exponent[k] + 1);
  if (total <= DIVISOR_CAPACITY) return true;
  append_finding(n, "%Zd: too many divisors%c");
  return false;
}

bool generate_divisors(SearchState &s, U128 n, U128 bound) {
  if (!divisor_count_fits(s, n)) return false;

  uint32_t mlen = 0;
  uint64_t *scratch = nullptr;
  const uint64_t *M = bound <= UINT64_MAX ? prefix_divisor_list(s, s.slotptr - 1, mlen, scratch) : nullptr;
  const uint32_t len =
      M != nullptr ? build_by_merging(s, M, mlen, static_cast<uint64_t>(bound), scratch) : build_by_sorting(s, bound);
  divisor_cnt = len;
  if (divisors[len - 1] == n) --divisor_cnt;
  s.workpoint.add(divisor_cnt);
  return true;
}
