// Abundance filter and semiperfect test.
#include "weird/semiperfect.h"

#include "weird/divisor_view.h"
#include "weird/divisors.h"
#include "weird/findings.h"
#include "weird/prefix_divisors.h"
#include "weird/recent_prefix.h"
#include "weird/small_target_memo.h"

#ifdef ABUNDIA_SEARCH_STATS
#include <cstdio>
#endif

namespace {

SmallTargetMemo small_targets;
RecentPrefix recent_prefix;

#ifdef ABUNDIA_SEARCH_STATS
// Benchmark builds: the nodes the memo supplies without searching them, so
// that the nodes searched are the checksum's nodes less these.
struct SearchStats {
  uint64_t memo_nodes = 0;
  ~SearchStats() { std::fprintf(stderr, "memo-supplied nodes: %llu\n", static_cast<unsigned long long>(memo_nodes)); }
} search_stats;
#endif

// The search runs over one of two forms of the list. The n entries in play,
// 0..n-1, are those at most `upto`; each form answers the skip step: given
// T, how many of them are at most T (entries 0..j, j = count - 1), the
// largest of those, entry j, and their sum. Values are U128, or 64-bit where
// the sum of the whole list fits in 64 bits (then every target and sum
// does).
template <typename V>
struct Skip {
  uint64_t count;
  V R;
  V D;
};

// The built list in `divisors`: the skip walks down it.
struct BuiltList {
  SearchState &state;
  typedef U128 Value;
  typedef U128 Bound;  // unused: the index says it all
  static constexpr bool USES_MEMO = false;
  Skip<U128> skip(uint64_t n, U128 T, U128 R, Bound) const {
    uint64_t j = n - 1;
    while (divisors[j] > T) {
      R -= divisors[j];
      --j;
    }
    return {j + 1, R, divisors[j]};
  }
  static Bound below(U128 D) { return D - 1; }
};

// The list as a DivisorView: the skip is a query at the smaller of T and the
// bound of the entries in play. The root node's query, at the cap, is the whole
// list's, which the caller has made already and passes in. Targets below
// small_limit (at least 2) are tiny (at most 1) or, with every divisor up to
// them in play, go to the memo when there is one. With EXPONENT_ONE the last
// prime's exponent is 1, the common case, and the query is written for it.
template <typename V, bool EXPONENT_ONE>
struct ViewedList {
  typedef V Value;
  typedef uint64_t Bound;
  static constexpr bool USES_MEMO = true;
  SearchState &state;
  DivisorView view;
  SmallTargetMemo *memo;
  uint64_t small_limit;
  Skip<V> skip(uint64_t, V T, V, Bound upto) const {
    const uint64_t y = T < upto ? static_cast<uint64_t>(T) : upto;
    DivisorView::BelowIn<V> b;
    if constexpr (EXPONENT_ONE) {
      b = view.at_most_with_exponent_one<V>(y);
    } else {
      b = view.at_most<V>(y);
    }
    return {b.count, b.sum, b.largest};
  }
  static Bound below(V D) { return static_cast<uint64_t>(D) - 1; }
};

template <typename List, typename V = typename List::Value>
bool subset_search(const List &list, uint64_t n, V T, V R, typename List::Bound upto, const Skip<V> *root = nullptr);

// A node after its skip to entry j, the largest at most T, with R the sum of
// entries 0..j and D entry j: FOUND or NOT_FOUND when that settles it, else
// CONTINUE with X, the smaller of T and of its complement R - T, to be
// chased among entries 0..j-1 (those below D): first with D taken, when
// D <= X, then without it. T > 1 here, so j > 0 whenever R > T: entry 0
// alone, the divisor 1, sums to less.
enum Step { NOT_FOUND, FOUND, CONTINUE };
template <typename V>
Step after_skip(V D, V T, V R, V &X) {
  if (R <= T) return R == T ? FOUND : NOT_FOUND;
  if (D == T) return FOUND;
  const V E = R - T;
  if (D == E) return FOUND;
  // A set reaches T exactly when the rest reaches E: chase the smaller one.
  X = E <= T ? E : T;
  return CONTINUE;
}

// A node with a small target that the memo does not know yet: searched and
// recorded. The node itself is counted and T > 1.
template <typename List, typename V>
bool small_target_search(const List &list, uint64_t n, V T, V R, typename List::Bound upto) {
  SearchState &state = list.state;
  const Skip<V> s = list.skip(n, T, R, upto);
  state.workpoint.add((n - s.count) / 4);
  const uint64_t nodes_before = state.checksum, work_before = state.workpoint.total;
  V X;
  Step step = after_skip(s.D, T, s.R, X);
  if (step == CONTINUE) {
    const bool found = (s.D <= X && subset_search(list, s.count - 1, X - s.D, s.R - s.D, List::below(s.D))) ||
                       subset_search(list, s.count - 1, X, s.R - s.D, List::below(s.D));
    step = found ? FOUND : NOT_FOUND;
  }
  SmallTargetMemo::Outcome o;
  o.count = s.count;
  o.semiperfect = step == FOUND;
  o.nodes = state.checksum - nodes_before;
  o.work = state.workpoint.total - work_before;
  list.memo->record(static_cast<uint64_t>(T), o);
  return o.semiperfect;
}

// Leave-out branches held by one search before it nests a call for more.
constexpr uint32_t WAITING_CAPACITY = 64;

// Depth-first search for a set of entries 0..n-1 summing to T, R their sum.
// At each node the include branch goes first; the leave-out branch waits on
// the search's own short stack and is taken once everything below the
// include has failed. A set found anywhere ends the whole search. So a node
// costs no call, and the stack holds one branch per entry taken on the
// current path, not per entry of the list. `root`, when given, is the skip
// of the first node, made already by the caller.
template <typename List, typename V>
bool subset_search(const List &list, uint64_t n, V T, V R, typename List::Bound upto, const Skip<V> *root) {
  typedef typename List::Bound Bound;
  struct LeaveOut {
    uint64_t n;
    V T;
    V R;
    Bound upto;
  };
  LeaveOut waiting[WAITING_CAPACITY];
  LeaveOut *top = waiting;  // above the last branch waiting
  // The nodes and the work of this search, added to the state's counters on
  // the way out rather than stored at every node.
  struct Counted {
    SearchState &state;
    uint64_t nodes, work;
    ~Counted() {
      state.checksum += nodes;
      state.workpoint.add(work);
    }
  } counted{list.state, 0, 0};
  // Counts the node (n, T, R, upto) and settles it, with its step, when its
  // target is at most 1 or the memo takes it; false when it needs its skip.
  const auto settled = [&](Step &step) {
    ++counted.nodes;
    if constexpr (List::USES_MEMO) {
      // One comparison for both: small_limit >= 2. The entries in play are all
      // those up to `upto`: with T <= upto every divisor up to T is in play.
      if (T < list.small_limit) {
        if (T <= 1) {
          step = FOUND;
          return true;
        }
        if (list.memo != nullptr && T <= upto) {
          // The node's outcome and the counters below it from the memo, or
          // searched and recorded.
          SmallTargetMemo::Outcome o;
          if (list.memo->find(static_cast<uint64_t>(T), o)) {
            counted.work += (n - o.count) / 4 + o.work;
            counted.nodes += o.nodes;
#ifdef ABUNDIA_SEARCH_STATS
            search_stats.memo_nodes += o.nodes;
#endif
            step = o.semiperfect ? FOUND : NOT_FOUND;
          } else {
            step = small_target_search(list, n, T, R, upto) ? FOUND : NOT_FOUND;
          }
          return true;
        }
      }
    } else if (T <= 1) {
      step = FOUND;
      return true;
    }
    return false;
  };
  // The node after its skip: its step and, to continue, the next node in
  // (n, T, R, upto). An include keeps the target within the sum
  // (X - D <= R - D), so only a leave-out tests it again.
  const auto advance = [&](const Skip<V> &s, Step &step) {
    counted.work += (n - s.count) / 4;
    V X;
    step = after_skip(s.D, T, s.R, X);
    if (step != CONTINUE) return false;
    // Both branches search the entries below D, with the sum R - D.
    n = s.count - 1;
    R = s.R - s.D;
    upto = List::below(s.D);
    if (s.D <= X) {
      if (top != waiting + WAITING_CAPACITY) {
        *top++ = {n, X, R, upto};
        T = X - s.D;
        return true;
      }
      if (subset_search(list, n, X - s.D, R, upto)) {
        step = FOUND;
        return false;
      }
    }
    T = X;
    if (T > R) {
      step = NOT_FOUND;
      return false;
    }
    return true;
  };
  for (;;) {
    // A run of nodes, from one whose target is within its sum (else it is
    // no node) to the first that ends the search or fails.
    Step step = NOT_FOUND;
    if (T <= R) {
      bool more = !settled(step) && advance(root != nullptr ? *root : list.skip(n, T, R, upto), step);
      root = nullptr;
      while (more) more = !settled(step) && advance(list.skip(n, T, R, upto), step);
    }
    if (step == FOUND) return true;
    if (top == waiting) return false;
    const LeaveOut &w = *--top;
    n = w.n;
    T = w.T;
    R = w.R;
    upto = w.upto;
  }
}

// The plain way: build the list up to the abundance A and search it.
bool semiperfect_by_list(SearchState &s, U128 n, U128 A) {
  if (!generate_divisors(s, n, A)) return true;  // not tested; recorded as too many divisors
  U128 total = 0;
  for (uint32_t k = 0; k < divisor_cnt; ++k) total += divisors[k];
  return subset_sum(s, divisor_cnt - 1, A, total);
}

// Decides whether n (>= 2, its slots in place) with abundance A is
// semiperfect, with the counters and lines of the plain way, but over a
// DivisorView: the list is never built. Falls back to the plain way when the
// prefix lists cannot be held.
bool semiperfect(SearchState &s, U128 n, U128 A) {
  if (A > UINT64_MAX || n < 2) return semiperfect_by_list(s, n, A);
  const uint32_t level = s.slotptr - 1;
  const uint64_t p = s.prime[s.slotptr];
  const uint32_t e = s.exponent[s.slotptr];
  if (!recent_prefix.recognises(level, n, p, e)) {
    PrefixDivisors fetched;
    if (!prefix_divisors_with_sums(s, level, fetched)) {
      recent_prefix.forget();
      return semiperfect_by_list(s, n, A);
    }
    U128 power = 1;
    for (uint32_t k = 0; k < e; ++k) power *= p;  // divides n
    recent_prefix.take(fetched, level, n / power, small_targets.use_prefix(fetched));
  }
  const PrefixDivisors &m = recent_prefix.lists();
  // The guard, from the prefix's divisor count; the full check records n.
  if (m.tau * (static_cast<uint64_t>(e) + 1) > DIVISOR_CAPACITY && !divisor_count_fits(s, n)) return true;
  // The list: 1, and every divisor up to A except n itself.
  uint64_t cap = A < n - 1 ? static_cast<uint64_t>(A) : static_cast<uint64_t>(n - 1);
  if (cap == 0) cap = 1;
  const DivisorView view = recent_prefix.view(p, e, cap);
  const DivisorView::Below all = e == 1 ? recent_prefix.whole_for_exponent_one(view, p, cap) : view.at_most(cap);
  divisor_cnt = static_cast<uint32_t>(all.count);
  s.workpoint.add(all.count);
  // A <= UINT64_MAX here; the sums within the search never exceed the whole.
  // Small targets below the last prime see only the prefix's divisors.
  SmallTargetMemo *memo = recent_prefix.memo_usable() ? &small_targets : nullptr;
  const uint64_t small_limit = memo == nullptr                     ? 2
                               : p < SmallTargetMemo::TARGET_LIMIT ? p
                                                                   : SmallTargetMemo::TARGET_LIMIT;
  if (all.sum <= UINT64_MAX) {
    const Skip<uint64_t> root{all.count, static_cast<uint64_t>(all.sum), all.largest};
    if (e == 1)
      return subset_search(ViewedList<uint64_t, true>{s, view, memo, small_limit}, all.count, static_cast<uint64_t>(A),
                           static_cast<uint64_t>(all.sum), cap, &root);
    return subset_search(ViewedList<uint64_t, false>{s, view, memo, small_limit}, all.count, static_cast<uint64_t>(A),
                         static_cast<uint64_t>(all.sum), cap, &root);
  }
  const Skip<U128> root{all.count, all.sum, all.largest};
  return subset_search(ViewedList<U128, false>{s, view, memo, small_limit}, all.count, A, all.sum, cap, &root);
}

}  // namespace

bool subset_sum(SearchState &s, uint64_t i, U128 T, U128 R) { return subset_search(BuiltList{s}, i + 1, T, R, 0); }

void check_weird(SearchState &s, U128 n, U128 abundance) {
  if (abundance > s.abundance_bound) return;
  ++s.p_cnt;
  if (!semiperfect(s, n, abundance)) append_finding(n, "%Zd is WEIRD ODD!!!%c");
}
