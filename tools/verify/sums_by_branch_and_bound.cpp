// Subset sums by a depth-first search from the largest entry. A state is
// (the entries 0..i still free, the sum t still to make). It is settled at
// once when t is 0, when the free entries up to t sum to less than t (no) or
// to exactly t (all of them), or when t is small enough for the table of
// exact answers over the small entries; otherwise it branches on the largest
// free entry up to t, taking it first, and a state both of whose branches
// failed is remembered as refuted.
#include <algorithm>
#include <cstdint>
#include <unordered_set>

#include "tools/verify/subset_methods.h"

namespace {

// Targets up to this are answered by the table (first[] of 4 bytes each: 256 KB).
constexpr uint64_t TABLE_LIMIT = 1 << 16;
// Refuted states remembered at most (about 64 MB in the hash set).
constexpr size_t MEMO_LIMIT = 1 << 20;
constexpr uint32_t UNREACHED = UINT32_MAX;

struct State {
  int64_t i;  // entries 0..i are free; -1: none
  U128 t;
  bool operator==(const State &o) const { return i == o.i && t == o.t; }
};
struct StateHash {
  size_t operator()(const State &s) const {
    const uint64_t lo = static_cast<uint64_t>(s.t), hi = static_cast<uint64_t>(s.t >> 64);
    return static_cast<size_t>((lo ^ (hi * 0x9e3779b97f4a7c15ULL) ^ static_cast<uint64_t>(s.i)) *
                               0xff51afd7ed558ccdULL);
  }
};

class Search {
 public:
  Search(const std::vector<U128> &items, size_t n, U128 target, Budget &budget) : items_(items), budget_(budget) {
    prefix_.resize(n);
    Prefix sum{0, false};
    for (size_t k = 0; k < n; ++k) {
      sum.over = sum.over || sum.sum + items[k] < sum.sum;
      sum.sum += items[k];
      prefix_[k] = sum;
    }
    build_table(n, target);
  }

  SubsetAnswer run(U128 target, std::vector<U128> &witness);
  uint64_t nodes() const { return nodes_; }
  size_t refuted() const { return refuted_.size(); }

 private:
  enum class Settled { Yes, No, Open };
  struct Frame {
    State s;
    int stage;  // 0: new; 1: the branch taking entry s.i runs; 2: the branch leaving it runs
  };

  // first_[s]: 1 + the least j such that entries 0..j make the sum s (0
  // for s = 0), or UNREACHED; over the entries up to the table's limit. The
  // sums reachable so far are bits; an entry d adds the bits shifted up by
  // d that were not set, and each of those gets the entry's index.
  void build_table(size_t n, U128 target) {
    limit_ = target < TABLE_LIMIT ? static_cast<uint64_t>(target) : TABLE_LIMIT;
    first_.assign(limit_ + 1, UNREACHED);
    first_[0] = 0;
    const size_t words = static_cast<size_t>(limit_ / 64 + 1);
    std::vector<uint64_t> reach(words, 0), fresh(words);
    reach[0] = 1;
    for (size_t j = 0; j < n && items_[j] <= limit_; ++j) {
      const uint64_t d = static_cast<uint64_t>(items_[j]);
      const size_t q = static_cast<size_t>(d / 64);
      const unsigned r = static_cast<unsigned>(d % 64);
      for (size_t w = 0; w < words; ++w) {
        uint64_t v = 0;
        if (w >= q) {
          v = reach[w - q] << r;
          if (r != 0 && w > q) v |= reach[w - q - 1] >> (64 - r);
        }
        fresh[w] = v & ~reach[w];
      }
      for (size_t w = 0; w < words; ++w) {
        for (uint64_t bits = fresh[w]; bits != 0; bits &= bits - 1) {
          const uint64_t sum = w * 64 + static_cast<uint64_t>(__builtin_ctzll(bits));
          if (sum <= limit_) first_[sum] = static_cast<uint32_t>(j + 1);
        }
        reach[w] |= fresh[w];
      }
      if (!budget_.spend(words)) return;
    }
    table_ready_ = true;
  }

  // Narrows s.i to the largest free entry up to s.t, and settles the state when it can.
  Settled settle(State &s) {
    if (s.t == 0) return Settled::Yes;
    if (s.i >= 0 && items_[static_cast<size_t>(s.i)] > s.t)
      s.i = static_cast<int64_t>(std::upper_bound(items_.begin(), items_.begin() + s.i, s.t) - items_.begin()) - 1;
    if (s.i < 0) return Settled::No;
    const Prefix &all = prefix_[static_cast<size_t>(s.i)];
    if (!all.over && all.sum < s.t) return Settled::No;
    if (!all.over && all.sum == s.t) return Settled::Yes;
    if (s.t <= limit_) return first_[static_cast<size_t>(s.t)] <= s.i + 1 ? Settled::Yes : Settled::No;
    return refuted_.count(s) ? Settled::No : Settled::Open;
  }

  // The entries that make s.t once settle() said Yes.
  void finish(const State &s, std::vector<U128> &witness) const {
    if (s.t == 0) return;
    const Prefix &all = prefix_[static_cast<size_t>(s.i)];
    if (!all.over && all.sum == s.t) {
      for (int64_t k = 0; k <= s.i; ++k) witness.push_back(items_[static_cast<size_t>(k)]);
      return;
    }
    for (uint64_t t = static_cast<uint64_t>(s.t); t > 0;) {
      const U128 d = items_[first_[t] - 1];
      witness.push_back(d);
      t -= static_cast<uint64_t>(d);
    }
  }

  const std::vector<U128> &items_;
  Budget &budget_;
  // The sum of entries 0..k, and whether it passed 2^128 (the entries are
  // below 2^128, the sums need not be).
  struct Prefix {
    U128 sum;
    bool over;
  };
  std::vector<Prefix> prefix_;
  uint64_t limit_ = 0;
  bool table_ready_ = false;
  std::vector<uint32_t> first_;
  std::unordered_set<State, StateHash> refuted_;
  uint64_t nodes_ = 0;
};

SubsetAnswer Search::run(U128 target, std::vector<U128> &witness) {
  if (!table_ready_) return SubsetAnswer::GaveUp;
  std::vector<Frame> stack{{{static_cast<int64_t>(prefix_.size()) - 1, target}, 0}};
  while (!stack.empty()) {
    Frame &f = stack.back();
    if (f.stage == 0) {
      ++nodes_;
      if (!budget_.spend()) return SubsetAnswer::GaveUp;
      const Settled v = settle(f.s);
      if (v == Settled::Yes) {
        finish(f.s, witness);
        for (const Frame &g : stack)
          if (g.stage == 1) witness.push_back(items_[static_cast<size_t>(g.s.i)]);
        return SubsetAnswer::Found;
      }
      if (v == Settled::No) {
        stack.pop_back();
        continue;
      }
      f.stage = 1;
      const State take{f.s.i - 1, f.s.t - items_[static_cast<size_t>(f.s.i)]};
      stack.push_back({take, 0});
      continue;
    }
    if (f.stage == 1) {
      f.stage = 2;
      const State leave{f.s.i - 1, f.s.t};
      stack.push_back({leave, 0});
      continue;
    }
    if (refuted_.size() < MEMO_LIMIT) refuted_.insert(f.s);
    stack.pop_back();
  }
  return SubsetAnswer::None;
}

}  // namespace

SubsetOutcome sums_by_branch_and_bound(const std::vector<U128> &items, U128 target, Budget &budget) {
  SubsetOutcome out;
  Search search(items, entries_up_to(items, target), target, budget);
  out.answer = search.run(target, out.witness);
  out.work = std::string("branch and bound (") + (out.answer == SubsetAnswer::GaveUp ? "gave up after " : "") +
             std::to_string(search.nodes()) + " nodes; " + std::to_string(search.refuted()) +
             " refuted states remembered)";
  if (out.answer != SubsetAnswer::Found) out.witness.clear();
  return out;
}
