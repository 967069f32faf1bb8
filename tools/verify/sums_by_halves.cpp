// Subset sums of a short list by meeting in the middle: every sum of the
// lower half (up to the target) sorted, then every sum of the upper half
// looked up against it.
#include <algorithm>
#include <cstdint>

#include "tools/verify/subset_methods.h"

namespace {

struct Partial {
  U128 sum;
  uint32_t members;  // bit j: entry j of the half
};

// Every sum of entries [from, to) up to the target, with its members.
bool half_sums(const std::vector<U128> &items, size_t from, size_t to, U128 target, Budget &budget,
               std::vector<Partial> &sums) {
  sums.assign(1, {0, 0});
  for (size_t j = from; j < to; ++j) {
    const U128 d = items[j];
    const size_t existing = sums.size();
    for (size_t k = 0; k < existing; ++k)
      if (sums[k].sum <= target - d) sums.push_back({sums[k].sum + d, sums[k].members | (1u << (j - from))});
    if (!budget.spend(existing)) return false;
  }
  return true;
}

}  // namespace

SubsetOutcome sums_by_halves(const std::vector<U128> &items, U128 target, Budget &budget) {
  SubsetOutcome out;
  const size_t n = entries_up_to(items, target);
  if (n > HALVES_MAX_ENTRIES) {
    out.answer = SubsetAnswer::NotApplicable;
    return out;
  }
  const size_t middle = n / 2;
  std::vector<Partial> lower, upper;
  if (!half_sums(items, 0, middle, target, budget, lower) || !half_sums(items, middle, n, target, budget, upper)) {
    out.answer = SubsetAnswer::GaveUp;
    out.work = "halves (gave up listing the sums of " + std::to_string(n) + " entries)";
    return out;
  }
  std::sort(lower.begin(), lower.end(), [](const Partial &a, const Partial &b) { return a.sum < b.sum; });
  out.work = "halves (" + std::to_string(lower.size()) + " and " + std::to_string(upper.size()) + " sums of " +
             std::to_string(middle) + " and " + std::to_string(n - middle) + " entries)";
  for (const Partial &u : upper) {
    const U128 need = target - u.sum;
    auto it = std::lower_bound(lower.begin(), lower.end(), need, [](const Partial &p, U128 v) { return p.sum < v; });
    if (it == lower.end() || it->sum != need) continue;
    for (size_t j = 0; j < middle; ++j)
      if (it->members >> j & 1) out.witness.push_back(items[j]);
    for (size_t j = middle; j < n; ++j)
      if (u.members >> (j - middle) & 1) out.witness.push_back(items[j]);
    out.answer = SubsetAnswer::Found;
    return out;
  }
  out.answer = SubsetAnswer::None;
  return out;
}
