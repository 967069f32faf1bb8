// Subset sums as disjoint intervals, grown from the smallest entry. Only
// sums that can still reach the target are kept: after entry k a sum s
// needs target - s <= (the sum of the entries after k), so every list is cut
// below at that floor and above at the target. A set is traced back from the
// target through the lists, kept at checkpoints and recomputed a stretch at
// a time, so memory grows with the square root of the number of entries.
#include <algorithm>
#include <cmath>

#include "tools/verify/subset_methods.h"

namespace {

struct Interval {
  U128 lo, hi;
};
typedef std::vector<Interval> Sums;

// More intervals than this in one list and the method gives up (32 MB a list).
constexpr size_t MAX_INTERVALS = 1 << 20;
// Nor does it keep more than this many intervals in its checkpoints.
constexpr size_t MAX_KEPT = 1 << 23;

bool holds(const Sums &r, U128 s) {
  auto it = std::upper_bound(r.begin(), r.end(), s, [](U128 v, const Interval &i) { return v < i.lo; });
  return it != r.begin() && (it - 1)->hi >= s;
}

// Appends [lo, hi] to the sorted list, joining it to the last interval when
// they overlap or touch.
void append(Sums &out, U128 lo, U128 hi) {
  if (!out.empty() && lo <= saturating_add(out.back().hi, 1)) {
    out.back().hi = std::max(out.back().hi, hi);
    return;
  }
  out.push_back({lo, hi});
}

// out = (r united with r + d), cut to [floor, target].
void add_entry(const Sums &r, U128 d, U128 target, U128 floor, Sums &out) {
  out.clear();
  size_t a = 0, b = 0;
  const U128 top = target - d;  // a sum s can take d when s <= top
  auto emit = [&](U128 lo, U128 hi) {
    if (hi < floor) return;
    append(out, std::max(lo, floor), hi);
  };
  for (;;) {
    if (b < r.size() && r[b].lo > top) b = r.size();  // no later interval can take d either
    const bool plain = a < r.size(), shifted = b < r.size();
    if (!plain && !shifted) break;
    if (plain && (!shifted || r[a].lo <= r[b].lo + d)) {
      emit(r[a].lo, r[a].hi);
      ++a;
    } else {
      emit(r[b].lo + d, std::min(r[b].hi, top) + d);
      ++b;
    }
  }
}

}  // namespace

size_t entries_up_to(const std::vector<U128> &items, U128 target) {
  return static_cast<size_t>(std::upper_bound(items.begin(), items.end(), target) - items.begin());
}

SubsetOutcome sums_by_intervals(const std::vector<U128> &items, U128 target, WitnessPreference preference,
                                Budget &budget) {
  SubsetOutcome out;
  const size_t n = entries_up_to(items, target);
  // floor[k]: the least useful sum after the first k entries.
  std::vector<U128> floor(n + 1);
  U128 rest = 0;
  for (size_t k = n + 1; k-- > 0;) {
    floor[k] = rest >= target ? 0 : target - rest;
    if (k > 0) rest = saturating_add(rest, items[k - 1]);
  }
  const size_t stretch = std::max<size_t>(16, static_cast<size_t>(std::sqrt(static_cast<double>(n))) + 1);
  std::vector<Sums> checkpoints;
  Sums cur, next;
  if (floor[0] == 0) cur.push_back({0, 0});
  size_t widest = cur.size(), kept = 0, reached = 0;
  bool found = holds(cur, target);
  checkpoints.push_back(cur);
  for (size_t k = 0; k < n && !found && !cur.empty(); ++k) {
    add_entry(cur, items[k], target, floor[k + 1], next);
    cur.swap(next);
    widest = std::max(widest, cur.size());
    if (!budget.spend(cur.size() + 1) || cur.size() > MAX_INTERVALS || kept > MAX_KEPT) {
      out.answer = SubsetAnswer::GaveUp;
      out.work = "intervals (gave up after " + std::to_string(k + 1) + " of " + std::to_string(n) + " entries with " +
                 std::to_string(cur.size()) + " intervals)";
      return out;
    }
    if ((k + 1) % stretch == 0) {
      checkpoints.push_back(cur);
      kept += cur.size();
    }
    found = holds(cur, target);
    reached = k + 1;
  }
  out.work = "intervals (" + std::to_string(reached) + " of " + std::to_string(n) + " entries; at most " +
             std::to_string(widest) + " intervals)";
  if (!found) {
    out.answer = SubsetAnswer::None;
    return out;
  }
  // Trace back from the target: at entry k (from the last one used down),
  // the sum t still to make comes from the first k-1 entries either without
  // entry k (t reachable before it) or with it (t - entry reachable before).
  std::vector<Sums> lists;  // the lists of the stretch in hand, from its checkpoint on
  size_t in_hand = SIZE_MAX;
  U128 t = target;
  for (size_t k = reached; k >= 1 && t > 0; --k) {
    const size_t s = (k - 1) / stretch;
    if (s != in_hand) {
      lists.assign(1, checkpoints[s]);
      for (size_t j = s * stretch; j + 1 < k; ++j) {
        lists.emplace_back();
        add_entry(lists[lists.size() - 2], items[j], target, floor[j + 1], lists.back());
      }
      in_hand = s;
    }
    const Sums &before = lists[k - 1 - s * stretch];
    const U128 d = items[k - 1];
    const bool without = holds(before, t), with = t >= d && holds(before, t - d);
    if (with && (preference == WitnessPreference::FewEntries || !without)) {
      out.witness.push_back(d);
      t -= d;
    } else if (!without) {
      out.answer = SubsetAnswer::GaveUp;
      out.work += " but its trace back failed";
      out.witness.clear();
      return out;
    }
  }
  out.answer = t == 0 ? SubsetAnswer::Found : SubsetAnswer::GaveUp;
  return out;
}
