// The four exact subset-sum methods, each against an oracle of the test's
// own (every subset enumerated, or a table of reachable sums): hand-made
// lists with the edge cases that matter (empty, target 0, entries above the
// target, sums near 2^128), random lists of every shape the verifier meets
// (dense small values, divisor lists, sparse huge values), and a budget that
// runs out. Every set a method returns is checked to be distinct entries of
// the list summing to the target.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "tools/verify/subset_methods.h"

namespace {

typedef std::vector<U128> List;
const U128 TOP = ~static_cast<U128>(0);
const U128 HALF = static_cast<U128>(1) << 127;

U128 gcd(U128 a, U128 b) { return b == 0 ? a : gcd(b, a % b); }

// Is there a subset summing to target? Every subset for short lists, a
// table of sums for small values (after dividing out a common factor).
bool oracle(List items, U128 target) {
  U128 g = 0;
  for (U128 d : items) g = gcd(d, g);
  if (g > 1) {
    if (target % g != 0) return false;
    for (U128 &d : items) d /= g;
    target /= g;
  }
  if (target <= 1000000) {
    std::vector<char> reach(static_cast<size_t>(target) + 1, 0);
    reach[0] = 1;
    for (U128 d : items)
      for (size_t s = static_cast<size_t>(target); d <= s && s > 0; --s)
        if (reach[s - static_cast<size_t>(d)]) reach[s] = 1;
    return reach[static_cast<size_t>(target)] != 0;
  }
  if (items.size() > 20) throw std::runtime_error("no oracle for this list");
  for (uint32_t mask = 0; mask < (1u << items.size()); ++mask) {
    U128 sum = 0;
    bool over = false;
    for (size_t j = 0; j < items.size(); ++j)
      if (mask >> j & 1) {
        over = over || sum + items[j] < sum;
        sum += items[j];
      }
    if (!over && sum == target) return true;
  }
  return false;
}

std::string witness_fault(const List &items, U128 target, const List &witness) {
  std::set<U128> seen;
  U128 sum = 0;
  for (U128 d : witness) {
    if (!std::binary_search(items.begin(), items.end(), d)) return "an entry not in the list";
    if (!seen.insert(d).second) return "an entry twice";
    if (sum + d < sum) return "the sum overflows";
    sum += d;
  }
  return sum == target ? "" : "the set does not sum to the target";
}

const char *const METHOD_NAMES[] = {"intervals (few)", "intervals (many)", "bitset", "halves", "branch and bound"};

SubsetOutcome run(int method, const List &items, U128 target, Budget &budget) {
  switch (method) {
    case 0:
      return sums_by_intervals(items, target, WitnessPreference::FewEntries, budget);
    case 1:
      return sums_by_intervals(items, target, WitnessPreference::ManyEntries, budget);
    case 2:
      return sums_by_bitset(items, target, budget);
    case 3:
      return sums_by_halves(items, target, budget);
    default:
      return sums_by_branch_and_bound(items, target, budget);
  }
}

// Every method that applies gives the oracle's answer, with a valid set.
void expect_all_methods(const List &items, U128 target, const std::string &what) {
  const bool expected = oracle(items, target);
  for (int m = 0; m < 5; ++m) {
    Budget budget(60);
    const SubsetOutcome out = run(m, items, target, budget);
    SCOPED_TRACE(what + " with " + METHOD_NAMES[m] + ": " + out.work);
    if (out.answer == SubsetAnswer::NotApplicable) {
      EXPECT_TRUE((m == 2 && target > BITSET_MAX_TARGET) ||
                  (m == 3 && entries_up_to(items, target) > HALVES_MAX_ENTRIES));
      continue;
    }
    ASSERT_NE(out.answer, SubsetAnswer::GaveUp);
    EXPECT_EQ(out.answer == SubsetAnswer::Found, expected);
    EXPECT_EQ(out.work.find(','), std::string::npos);
    if (out.answer == SubsetAnswer::Found && m != 2) {
      EXPECT_EQ(witness_fault(items, target, out.witness), "");
    }
    if (out.answer != SubsetAnswer::Found) {
      EXPECT_TRUE(out.witness.empty());
    }
  }
}

struct Case {
  const char *name;
  List items;
  U128 target;
};

class HandMade : public ::testing::TestWithParam<Case> {};

TEST_P(HandMade, EveryMethodAgreesWithTheOracle) {
  const Case &c = GetParam();
  expect_all_methods(c.items, c.target, c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, HandMade,
    ::testing::Values(Case{"EmptyListTargetZero", {}, 0}, Case{"EmptyList", {}, 5}, Case{"TargetZero", {1, 3, 5}, 0},
                      Case{"WholeList", {1, 3, 5}, 9}, Case{"JustAboveTheWhole", {1, 3, 5}, 10},
                      Case{"HoleNearTheBottom", {1, 3, 5, 7, 9}, 2}, Case{"HoleNearTheTop", {1, 3, 5, 7, 9}, 23},
                      Case{"EntriesAboveTheTarget", {1, 2, 50, 70, 90}, 3}, Case{"SeventyIsWeird", {1, 2}, 4},
                      Case{"NineThousandTwoHundredSeventyTwo", {1, 2, 4, 8, 19, 38}, 56},
                      Case{"OneEntryIsTheTarget", {4, 9, 20}, 9},
                      Case{"SumsNear2To128", {1, HALF >> 1, HALF - 1, HALF}, TOP},
                      Case{"SumsNear2To128Missed", {1, HALF >> 1, HALF - 1, HALF}, TOP - 1},
                      Case{"SumsNear2To128Other", {1, HALF >> 1, HALF - 1, HALF}, HALF + (HALF >> 1) + 1},
                      Case{"HugeTargetSmallEntries", {1, 2, 3}, TOP},
                      Case{"FortyOnes",
                           [] {
                             List l;
                             for (U128 k = 1; k <= 40; ++k) l.push_back(k << 80);
                             return l;
                           }(),
                           static_cast<U128>(820) << 80},
                      Case{"FortyOnesMissedByOne",
                           [] {
                             List l;
                             for (U128 k = 1; k <= 40; ++k) l.push_back(k << 80);
                             return l;
                           }(),
                           (static_cast<U128>(820) << 80) - 1}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

List random_list(std::mt19937_64 &rng, size_t n, U128 max_value) {
  std::set<U128> values;
  while (values.size() < n) {
    const U128 v = ((static_cast<U128>(rng()) << 64) | rng()) % max_value + 1;
    values.insert(v);
  }
  return List(values.begin(), values.end());
}

U128 random_target(std::mt19937_64 &rng, const List &items) {
  // Half of the targets are sums of a random subset, the others anything up
  // to a little above the whole.
  U128 sum = 0, subset = 0;
  for (U128 d : items) {
    sum += d;
    if (rng() & 1) subset += d;
  }
  if (rng() & 1) return subset;
  return static_cast<U128>(rng() % static_cast<uint64_t>(std::min<U128>(sum + 3, UINT64_MAX)));
}

TEST(RandomLists, DenseSmallValues) {
  std::mt19937_64 rng(20261216);
  for (int round = 0; round < 400; ++round) {
    const size_t n = 1 + rng() % 30;
    const List items = random_list(rng, n, n + rng() % 300);
    const U128 target = random_target(rng, items);
    expect_all_methods(items, target, "dense round " + std::to_string(round));
  }
}

TEST(RandomLists, SparseHugeValues) {
  std::mt19937_64 rng(777);
  for (int round = 0; round < 60; ++round) {
    const List items = random_list(rng, 1 + rng() % 16, static_cast<U128>(1) << (60 + rng() % 60));
    const U128 target = random_target(rng, items);
    expect_all_methods(items, target, "sparse round " + std::to_string(round));
  }
}

// The divisors of n up to its abundance A, target A: the verifier's question.
TEST(RandomLists, DivisorListsOfAbundantNumbers) {
  std::mt19937_64 rng(945);
  int asked = 0;
  for (uint64_t n = 2; asked < 150; n += 1 + rng() % 1000) {
    uint64_t sigma = 0;
    for (uint64_t d = 1; d <= n; ++d)
      if (n % d == 0) sigma += d;
    if (sigma < 2 * n) continue;
    const uint64_t a = sigma - 2 * n;
    List items;
    for (uint64_t d = 1; d < n && d <= a; ++d)
      if (n % d == 0) items.push_back(d);
    if (items.size() > 20 && a > 1000000) continue;
    expect_all_methods(items, a, "n = " + std::to_string(n));
    ++asked;
  }
}

// With no time, a method that must search gives up; it never answers.
TEST(Budget, ASpentBudgetGivesUpNeverAnswers) {
  std::mt19937_64 rng(5);
  const List items = random_list(rng, 60, static_cast<U128>(1) << 90);
  U128 target = 0;
  for (U128 d : items) target += d;
  target = target / 2 + 1;
  for (int m : {0, 4}) {
    Budget spent(0);
    const SubsetOutcome out = run(m, items, target, spent);
    EXPECT_EQ(out.answer, SubsetAnswer::GaveUp) << METHOD_NAMES[m] << ": " << out.work;
    EXPECT_TRUE(out.witness.empty());
    EXPECT_NE(out.work.find("gave up"), std::string::npos) << out.work;
  }
}

}  // namespace
