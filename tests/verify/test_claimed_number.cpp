// The finding reader: what a host's line, an argument or a line of input
// becomes, for every kind of bad input a host could send.
#include <gtest/gtest.h>

#include "tools/verify/claimed_number.h"

namespace {

// One table of texts drives read_claim, and every row states the kind, status and echoed text
// expected, plus the value when the text is accepted or a piece of the reason when it is refused.
// A second test checks the decimal writer, which the table's failure messages also rely on. The
// constant here has all 128 bits set, 2^128 - 1, the largest value either of them has to handle.
const U128 MAX = ~static_cast<U128>(0);

struct Case {
  const char *name;
  std::string text;
  ClaimKind kind;
  NumberStatus status;
  U128 value;          // when Ok
  // Matched as a substring, so the wording around it can change freely. Ok rows leave it empty,
  // and the test then demands an empty reason.
  const char *reason;  // part of the reason when not Ok
  // The number as echoed back, not always the input: outer blanks and a recognised tail are gone,
  // awkward bytes are replaced, and a very long text is cut.
  std::string shown;
};

class ReadClaim : public ::testing::TestWithParam<Case> {};

TEST_P(ReadClaim, KindStatusValueAndReason) {
  const Case &c = GetParam();
  const ClaimedNumber got = read_claim(c.text);
  EXPECT_EQ(got.kind, c.kind);
  // Stops this row on a wrong status, because the status decides whether the value or the reason
  // is worth checking.
  ASSERT_EQ(got.status, c.status) << got.reason;
  if (c.status == NumberStatus::Ok) {
    EXPECT_TRUE(got.value == c.value) << decimal(got.value);
    EXPECT_EQ(got.reason, "");
  } else {
    EXPECT_NE(got.reason.find(c.reason), std::string::npos) << got.reason;
    EXPECT_EQ(got.reason.find(','), std::string::npos) << "a reason is one CSV field: " << got.reason;
  }
  EXPECT_EQ(got.shown, c.shown);
}

// Sevens keep the first digit from being zero, so a long number is refused for its length and not
// for a leading zero.
std::string digits(size_t n) {
  std::string s(n, '7');
  return s;
}

// The 31-digit value does not fit an integer literal, so it is built from its first 19 digits
// times 10^12 plus its last 12. Largest and TwoTo128 differ by one and pin the upper limit, both
// with 39 digits. In Garbage the comma, both quotes and the two unprintable bytes each become a
// question mark. A tail in the wrong case is not recognised, so that whole text is read as a plain
// number and refused.
INSTANTIATE_TEST_SUITE_P(
    Texts, ReadClaim,
    ::testing::Values(
        Case{"Plain", "945", ClaimKind::Plain, NumberStatus::Ok, 945, "", "945"},
        Case{"WeirdLine", "945 is WEIRD ODD!!!", ClaimKind::Weird, NumberStatus::Ok, 945, "", "945"},
        Case{"TooManyLine", "1608822383670336453949542277065: too many divisors", ClaimKind::TooManyDivisors,
             NumberStatus::Ok, static_cast<U128>(1608822383670336453ULL) * 1000000000000ULL + 949542277065ULL, "",
             "1608822383670336453949542277065"},
        Case{"BlanksAndCarriageReturn", " \t945 is WEIRD ODD!!!\r", ClaimKind::Weird, NumberStatus::Ok, 945, "", "945"},
        Case{"Largest", "340282366920938463463374607431768211455", ClaimKind::Plain, NumberStatus::Ok, MAX, "",
             "340282366920938463463374607431768211455"},
        Case{"One", "1", ClaimKind::Plain, NumberStatus::Ok, 1, "", "1"},
        Case{"Empty", "", ClaimKind::Plain, NumberStatus::NotANumber, 0, "no number", ""},
        Case{"OnlyBlanks", " \r", ClaimKind::Plain, NumberStatus::NotANumber, 0, "no number", ""},
        Case{"EmptyNumberInALine", " is WEIRD ODD!!!", ClaimKind::Weird, NumberStatus::NotANumber, 0, "no number", ""},
        Case{"LeadingZero", "0945", ClaimKind::Plain, NumberStatus::NotANumber, 0, "leading zero", "0945"},
        Case{"LeadingZeroInALine", "00945: too many divisors", ClaimKind::TooManyDivisors, NumberStatus::NotANumber, 0,
             "leading zero", "00945"},
        Case{"Plus", "+945", ClaimKind::Plain, NumberStatus::NotANumber, 0, "sign", "+945"},
        Case{"Minus", "-945 is WEIRD ODD!!!", ClaimKind::Weird, NumberStatus::NotANumber, 0, "sign", "-945"},
        Case{"Garbage", "x,\"y\"\x01\xff", ClaimKind::Plain, NumberStatus::NotANumber, 0, "not a decimal", "x??y???"},
        Case{"BlankInside", "94 5", ClaimKind::Plain, NumberStatus::NotANumber, 0, "not a decimal", "94 5"},
        Case{"TailOnlyInPart", "945 is weird odd!!!", ClaimKind::Plain, NumberStatus::NotANumber, 0, "not a decimal",
             "945 is weird odd!!!"},
        Case{"Zero", "0", ClaimKind::Plain, NumberStatus::OutOfRange, 0, "1 <= N < 2^128", "0"},
        Case{"TwoTo128", "340282366920938463463374607431768211456", ClaimKind::Plain, NumberStatus::OutOfRange, 0,
             "at least 2^128", "340282366920938463463374607431768211456"},
        Case{"FortyDigits", "1" + std::string(39, '0'), ClaimKind::Plain, NumberStatus::OutOfRange, 0, "40 digits",
             "1" + std::string(39, '0')},
        Case{"TenThousandDigits", digits(10000) + " is WEIRD ODD!!!", ClaimKind::Weird, NumberStatus::OutOfRange, 0,
             "10000 digits", digits(64) + "...(10000 bytes)"}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

TEST(Decimal, WritesEveryWidth) {
  EXPECT_EQ(decimal(0), "0");
  EXPECT_EQ(decimal(MAX), "340282366920938463463374607431768211455");
  // The cast comes before the addition; in 64 bits the sum would wrap to 0.
  EXPECT_EQ(decimal(static_cast<U128>(UINT64_MAX) + 1), "18446744073709551616");
}

}  // namespace
