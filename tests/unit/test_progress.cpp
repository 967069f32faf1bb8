// The progress fraction and its report to the client.
#include "support/fixture.h"

#include <cstdint>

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

TEST_F(Progress, FreshStartSectorTermBelowZeroCountsAsZero) {
  // Start-up leaves sec_num one above the unit's count: a = 1 - 6/5 < 0.
  set(5, 6, 0, 0);
  EXPECT_EQ(progress_fraction(S), 0.0);
  EXPECT_EQ(reported(), 0.0);
  // The fraction is then the larger of the two counter terms.
  set(5, 6, 4000000000ULL, 0);
  EXPECT_DOUBLE_EQ(reported(), 0.1);
  set(5, 6, 4000000000ULL, 10000000000ULL);
  EXPECT_DOUBLE_EQ(reported(), 0.25);
}

TEST_F(Progress, SectorTermFarBelowZeroStillCountsAsZero) {
  set(1, UINT64_MAX, 0, 0);
  EXPECT_EQ(reported(), 0.0);
  set(4294967295u, UINT64_MAX, 0, 0);
  EXPECT_EQ(reported(), 0.0);
}

TEST_F(Progress, SectorTermIsTheShareOfSectorsUsedUp) {
  set(4, 4, 0, 0);
  EXPECT_EQ(reported(), 0.0);
  set(4, 3, 0, 0);
  EXPECT_DOUBLE_EQ(reported(), 0.25);
  set(4, 1, 0, 0);
  EXPECT_DOUBLE_EQ(reported(), 0.75);
  set(4, 0, 0, 0);
  EXPECT_EQ(reported(), 1.0);
}

TEST_F(Progress, CountersAtOrAboveTheCapGiveExactlyOne) {
  set(5, 6, CAP, 0);
  EXPECT_EQ(reported(), 1.0);
  set(5, 6, 0, CAP);
  EXPECT_EQ(reported(), 1.0);
  set(5, 6, CAP + 1, 0);
  EXPECT_EQ(reported(), 1.0);
  set(5, 6, 0, UINT64_MAX);
  EXPECT_EQ(reported(), 1.0);
  set(5, 6, UINT64_MAX, UINT64_MAX);
  EXPECT_EQ(reported(), 1.0);
  set(0, 0, UINT64_MAX, 0);
  EXPECT_EQ(reported(), 1.0);
}

TEST_F(Progress, CountersJustBelowTheCapGiveLessThanOne) {
  set(5, 6, CAP - 1, CAP - 1);
  const double f = reported();
  EXPECT_LT(f, 1.0);
  EXPECT_GT(f, 0.9999999);
}

TEST_F(Progress, CountersAreReadAsUnsigned) {
  // 2^63 as a signed value would be negative and count as 0.
  set(5, 6, 9223372036854775808ULL, 0);
  EXPECT_EQ(reported(), 1.0);
}

TEST_F(Progress, TheLargestTermWins) {
  // a = 0.5, b = 0.25, c = 0.125
  set(4, 2, 10000000000ULL, 5000000000ULL);
  EXPECT_DOUBLE_EQ(reported(), 0.5);
  // a = 0.25, b = 0.125, c = 0.75
  set(4, 3, 5000000000ULL, 30000000000ULL);
  EXPECT_DOUBLE_EQ(reported(), 0.75);
  // a = 0.25, b = 0.625, c = 0.125
  set(4, 3, 25000000000ULL, 5000000000ULL);
  EXPECT_DOUBLE_EQ(reported(), 0.625);
  // a = 1 wins over counters below the cap
  set(7, 0, 39000000000ULL, 1);
  EXPECT_EQ(reported(), 1.0);
}

TEST_F(Progress, ZeroSectorsInTheWorkUnitGiveSectorTermZero) {
  // Decision of the issue: inp_sec_num 0 -> the sector term counts as 0,
  // whatever sec_num holds (1 - 0/0 would be NaN, 1 - 5/0 minus infinity).
  set(0, 0, 0, 0);
  EXPECT_EQ(reported(), 0.0);
  set(0, 1, 0, 0);
  EXPECT_EQ(reported(), 0.0);
  set(0, UINT64_MAX, 0, 0);
  EXPECT_EQ(reported(), 0.0);
  // The counter terms still count.
  set(0, 0, 10000000000ULL, 0);
  EXPECT_DOUBLE_EQ(reported(), 0.25);
  set(0, 3, 0, 20000000000ULL);
  EXPECT_DOUBLE_EQ(reported(), 0.5);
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
