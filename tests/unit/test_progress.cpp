// The progress fraction and its report to the client.
#include "support/fixture.h"

#include <cstdint>
#include <vector>

#include "search/entry_policy.h"
#include "state/search_state.h"

namespace {

class Progress : public AbundiaTest {
 protected:
  void set(uint32_t inp, uint64_t sec, uint64_t work, uint64_t prime) {
    S.inp_sec_num = inp;
    S.sec_num = sec;
    S.work.total = work;
    S.prime_steps.total = prime;
  }
  // Reports and returns what the client received.
  double reported() {
    const int before = client_double::fraction_reports;
    report_progress(S);
    EXPECT_EQ(client_double::fraction_reports, before + 1);
    return client_double::last_fraction;
  }
};

constexpr uint64_t CAP = 40000000000ULL;

// One row per state: the sector term a = 1 - sec_num / inp_sec_num (0 when
// the unit has no sectors), the counter terms b and c (workpoint and
// primepoint over the cap), each clamped to 0..1, and the largest wins.
struct ProgressRow {
  const char *what;
  uint32_t inp;
  uint64_t sec, work, prime;
  double fraction;
  bool exact;  // 0 and 1 must come out exactly, the rest to rounding
};

TEST_F(Progress, FractionIsTheLargestClampedTerm) {
  const std::vector<ProgressRow> rows{
      // Start-up leaves sec_num one above the unit's count: a = 1 - 6/5 < 0.
      {"fresh start, a below 0", 5, 6, 0, 0, 0.0, true},
      {"fresh start, b", 5, 6, 4000000000ULL, 0, 0.1, false},
      {"fresh start, c above b", 5, 6, 4000000000ULL, 10000000000ULL, 0.25, false},
      {"a far below 0", 1, UINT64_MAX, 0, 0, 0.0, true},
      {"a far below 0, largest count", 4294967295u, UINT64_MAX, 0, 0, 0.0, true},
      {"no sector used", 4, 4, 0, 0, 0.0, true},
      {"a quarter of the sectors", 4, 3, 0, 0, 0.25, false},
      {"three quarters", 4, 1, 0, 0, 0.75, false},
      {"all sectors", 4, 0, 0, 0, 1.0, true},
      {"workpoint at the cap", 5, 6, CAP, 0, 1.0, true},
      {"primepoint at the cap", 5, 6, 0, CAP, 1.0, true},
      {"workpoint above the cap", 5, 6, CAP + 1, 0, 1.0, true},
      {"primepoint at 2^64-1", 5, 6, 0, UINT64_MAX, 1.0, true},
      {"both at 2^64-1", 5, 6, UINT64_MAX, UINT64_MAX, 1.0, true},
      {"no sectors, workpoint at 2^64-1", 0, 0, UINT64_MAX, 0, 1.0, true},
      // 2^63 as a signed value would be negative and count as 0.
      {"counters read as unsigned", 5, 6, 9223372036854775808ULL, 0, 1.0, true},
      {"a wins", 4, 2, 10000000000ULL, 5000000000ULL, 0.5, false},
      {"c wins", 4, 3, 5000000000ULL, 30000000000ULL, 0.75, false},
      {"b wins", 4, 3, 25000000000ULL, 5000000000ULL, 0.625, false},
      {"a = 1 wins over counters below the cap", 7, 0, 39000000000ULL, 1, 1.0, true},
      // No sectors in the unit: a counts as 0 whatever sec_num holds (1 - 0/0
      // would be NaN, 1 - 5/0 minus infinity); the counter terms still count.
      {"no sectors, countdown 0", 0, 0, 0, 0, 0.0, true},
      {"no sectors, countdown 1", 0, 1, 0, 0, 0.0, true},
      {"no sectors, countdown 2^64-1", 0, UINT64_MAX, 0, 0, 0.0, true},
      {"no sectors, b", 0, 0, 10000000000ULL, 0, 0.25, false},
      {"no sectors, c", 0, 3, 0, 20000000000ULL, 0.5, false},
  };
  for (const ProgressRow &r : rows) {
    SCOPED_TRACE(r.what);
    set(r.inp, r.sec, r.work, r.prime);
    const double f = reported();
    if (r.exact) {
      EXPECT_EQ(f, r.fraction);
    } else {
      EXPECT_DOUBLE_EQ(f, r.fraction);
    }
  }
}

TEST_F(Progress, CountersJustBelowTheCapGiveLessThanOne) {
  set(5, 6, CAP - 1, CAP - 1);
  const double f = reported();
  EXPECT_LT(f, 1.0);
  EXPECT_GT(f, 0.9999999);
}

TEST_F(Progress, ReportPassesExactlyTheFraction) {
  set(9, 5, 123456789ULL, 987654321ULL);
  const double expected = 1.0 - 5.0 / 9.0;
  EXPECT_DOUBLE_EQ(progress_fraction(S), expected);
  EXPECT_EQ(reported(), progress_fraction(S));
}

TEST_F(Progress, ReportingChangesNoState) {
  set(5, 6, 7, 8);
  S.p_cnt = 3;
  S.checksum = 4;
  report_progress(S);
  EXPECT_EQ(S.inp_sec_num, 5u);
  EXPECT_EQ(S.sec_num, 6u);
  EXPECT_EQ(S.work.total, 7u);
  EXPECT_EQ(S.prime_steps.total, 8u);
  EXPECT_EQ(S.p_cnt, 3u);
  EXPECT_EQ(S.checksum, 4u);
}

}  // namespace
