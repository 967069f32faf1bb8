// Subset sums up to a small target as one bit each: adding an entry d ORs
// the bits shifted up by d into themselves, word by word from the top so
// that every word read is still the one from before the entry.
#include <cstdint>

#include "tools/verify/subset_methods.h"

SubsetOutcome sums_by_bitset(const std::vector<U128> &items, U128 target, Budget &budget) {
  SubsetOutcome out;
  if (target > BITSET_MAX_TARGET) {
    out.answer = SubsetAnswer::NotApplicable;
    return out;
  }
  const uint64_t t = static_cast<uint64_t>(target);
  const size_t n = entries_up_to(items, target);
  const size_t words = static_cast<size_t>(t / 64 + 1);
  const uint64_t top_mask = (t % 64 == 63) ? ~0ULL : (1ULL << (t % 64 + 1)) - 1;
  std::vector<uint64_t> bits(words, 0);
  bits[0] = 1;
  auto reached = [&] { return (bits[t / 64] >> (t % 64)) & 1; };
  size_t used = 0;
  for (; used < n && !reached(); ++used) {
    const uint64_t d = static_cast<uint64_t>(items[used]);
    const size_t q = static_cast<size_t>(d / 64);
    const unsigned r = static_cast<unsigned>(d % 64);
    for (size_t w = words; w-- > q;) {
      uint64_t v = bits[w - q] << r;
      if (r != 0 && w > q) v |= bits[w - q - 1] >> (64 - r);
      bits[w] |= v;
    }
    bits[words - 1] &= top_mask;
    if (!budget.spend(words - q + 1)) {
      out.answer = SubsetAnswer::GaveUp;
      out.work = "bitset (gave up after " + std::to_string(used + 1) + " of " + std::to_string(n) + " entries)";
      return out;
    }
  }
  out.answer = reached() ? SubsetAnswer::Found : SubsetAnswer::None;
  out.work = "bitset (" + std::to_string(used) + " of " + std::to_string(n) + " entries over " + std::to_string(words) +
             " words)";
  return out;
}
