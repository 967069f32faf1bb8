// The state file writer, the findings tail and the result and checkpoint
// files made of them, compared byte for byte with the layout of the state
// file and the findings tail.
#include "support/fixture.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "state/run_files.h"
#include "state/search_state.h"
#include "state/state_file.h"

namespace {

// Members stand in the order in which a slot line prints them, so {1, 2, 3} is expected as "1 2
// 3".
struct Slot {
  uint64_t position;
  uint32_t exponent;
  uint64_t prime;
};

// One row of the table: the values that a state file stores.
struct StateRow {
  // Becomes the last part of the test name in INSTANTIATE_TEST_SUITE_P, so it must be unique in
  // the table and hold only letters, digits and underscores.
  const char *name;
  // The two bounds are decimal strings because they may exceed 64 bits: one row uses 2^64, another
  // a 100-digit number. apply() parses them in base 10.
  const char *upper;
  const char *lower;
  // The counters follow the order of the file's lines, except that the fourth line, the slot
  // count, has no member here: apply() derives it from the number of slots.
  uint64_t abundance_bound;
  uint64_t p_cnt;
  uint64_t workpoint;
  uint64_t primepoint;
  uint64_t checksum;
  uint64_t sec_num;
  std::vector<Slot> slots;  // slots 1..slotptr-1
  const char *expected;     // the whole state file
};

// Names the row in test output instead of dumping its bytes.
void PrintTo(const StateRow &row, std::ostream *os) { *os << row.name; }

constexpr uint64_t MAX64 = UINT64_MAX;  // 18446744073709551615

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. Each expected text is written out in full instead of being computed from the other
// members; a changed value must be changed in both places.
const std::vector<StateRow> &state_rows() {
  static const std::vector<StateRow> rows = {
      {"start_state_of_the_thousand_unit",
       "1000",
       "0",
       100000000000000ULL,
       0,
       0,
       0,
       0,
       5,
       {},
       "1000\n0\n100000000000000\n1\n0\n0\n0\n0\n5\n"},
      {"slot_count_1_with_counters",
       "1000000000000",
       "999999999",
       12345,
       1,
       9,
       146,
       2,
       6,
       {},
       "1000000000000\n999999999\n12345\n1\n1\n9\n146\n2\n6\n"},
      {"one_slot_three_squared",
       "100000000000",
       "0",
       100000000000000ULL,
       0,
       0,
       0,
       0,
       3,
       {{1, 2, 3}},
       "100000000000\n0\n100000000000000\n2\n0\n0\n0\n0\n3\n1 2 3\n"},
      {"several_slots",
       "1000000000000000000000",
       "5000000000000000000",
       7,
       31,
       4000000000ULL,
       123456789012ULL,
       77,
       1,
       {{1, 3, 3}, {2, 2, 5}, {3, 1, 7}, {4999999, 1, 86028121}},
       "1000000000000000000000\n5000000000000000000\n7\n5\n31\n4000000000\n123456789012\n77\n1\n"
       "1 3 3\n2 2 5\n3 1 7\n4999999 1 86028121\n"},
      {"large_big_integers",
       "1234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "987654321098765432109876543210987654321098765432109876543210987654321098765432109876543210",
       0,
       0,
       0,
       0,
       0,
       0,
       {{5000000, 4294967295u, 86028157}, {MAX64, 1, MAX64}},
       "1234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890\n"
       "987654321098765432109876543210987654321098765432109876543210987654321098765432109876543210\n"
       "0\n3\n0\n0\n0\n0\n0\n"
       "5000000 4294967295 86028157\n18446744073709551615 1 18446744073709551615\n"},
      {"counters_near_2_to_64",
       "18446744073709551616",
       "18446744073709551615",
       MAX64,
       MAX64,
       MAX64 - 1,
       MAX64 - 2,
       9223372036854775808ULL,
       MAX64,
       {{1, 1, 3}},
       "18446744073709551616\n18446744073709551615\n18446744073709551615\n2\n18446744073709551615\n"
       "18446744073709551614\n18446744073709551613\n9223372036854775808\n18446744073709551615\n1 1 3\n"},
      {"counters_at_2_to_63_minus_1",
       "340282366920938463463374607431768211457",
       "0",
       9223372036854775807ULL,
       9223372036854775807ULL,
       9223372036854775807ULL,
       40000000000ULL,
       0,
       4294967296ULL,
       {},
       "340282366920938463463374607431768211457\n0\n9223372036854775807\n1\n9223372036854775807\n"
       "9223372036854775807\n40000000000\n0\n4294967296\n"},
  };
  return rows;
}

// Loads a row into the global state S that the writers are given. The return type must be void
// because ASSERT_EQ returns from the function without a value. Slots above the row's last one are
// left as they were.
void apply(const StateRow &row) {
  ASSERT_EQ(mpz_set_str(S.upperbound, row.upper, 10), 0);
  ASSERT_EQ(mpz_set_str(S.lowerbound, row.lower, 10), 0);
  S.abundance_bound = row.abundance_bound;
  S.p_cnt = row.p_cnt;
  S.workpoint.total = row.workpoint;
  S.primepoint.total = row.primepoint;
  S.checksum = row.checksum;
  S.sec_num = row.sec_num;
  // slotptr is one past the last filled slot: a row without slots gives 1, a row with four slots
  // gives 5.
  S.slotptr = static_cast<uint32_t>(row.slots.size() + 1);
  for (size_t i = 0; i < row.slots.size(); ++i) {
    // Slots count from 1, the vector from 0, hence the shift by one.
    S.ordinal[i + 1] = row.slots[i].position;
    S.exponent[i + 1] = row.slots[i].exponent;
    S.prime[i + 1] = row.slots[i].prime;
  }
}

// Opens `path` with "wb", runs the writers, closes, and returns the bytes.
template <typename Fn>
std::string write_with(const std::string &path, Fn fn) {
  FILE *f = std::fopen(path.c_str(), "wb");
  // EXPECT with a separate null check, since ASSERT cannot be used in a function that returns a
  // string.
  EXPECT_NE(f, nullptr);
  if (f == nullptr) return "";
  fn(f);
  // The close must come before read_file: until then part of the output may still sit in the
  // stream's buffer. A failed flush shows up here too.
  EXPECT_EQ(std::fclose(f), 0);
  return read_file(path);
}

std::string state_only() {
  return write_with("state.out", [](FILE *f) { write_state(f, S); });
}

// Unlike state_only(), this goes through write_result, which picks its own file name and takes
// err.txt into account, so a test must put err.txt in place before calling it.
std::string result_file() {
  write_result(S);
  return read_file("result.txt");
}

std::string tail_only() {
  return write_with("tail.out", [](FILE *f) {
    // A missing err.txt leaves findings null, and that null is handed on deliberately: it is how
    // the tail writer learns that a completion mark is due. An empty file gives a valid stream and
    // therefore no mark.
    FILE *findings = std::fopen("err.txt", "rb");
    write_findings_tail(f, findings, S.sec_num);
    // fclose must not be given a null pointer, which is the normal case when there are no
    // findings.
    if (findings != nullptr) std::fclose(findings);
  });
}

class StateFiles : public AbundiaTest, public ::testing::WithParamInterface<StateRow> {};

TEST_P(StateFiles, WriteStateMatchesTheLayoutByteForByte) {
  apply(GetParam());
  EXPECT_EQ(state_only(), GetParam().expected);
}

TEST_P(StateFiles, ResultWithoutFindingsEndsWithTheCompletionMark) {
  apply(GetParam());
  // A countdown of 0 means the sectors are used up and gives "c"; any other value gives "t".
  const std::string mark = GetParam().sec_num == 0 ? "c\n" : "t\n";
  EXPECT_EQ(result_file(), std::string(GetParam().expected) + mark);
}

TEST_P(StateFiles, ResultWithFindingsEndsWithTheCopiedLines) {
  apply(GetParam());
  write_file("err.txt", "945 is WEIRD ODD!!!\n70 is WEIRD ODD!!!\n");
  // Each copied line keeps its own line feed and gets one more, which shows as an empty line after
  // it. No completion mark follows, whatever the countdown.
  EXPECT_EQ(result_file(), std::string(GetParam().expected) + "945 is WEIRD ODD!!!\n\n70 is WEIRD ODD!!!\n\n");
}

TEST_P(StateFiles, CheckpointCarriesNoTailWithOrWithoutFindings) {
  apply(GetParam());
  write_checkpoint(S);
  EXPECT_EQ(read_file("ckpt.txt"), GetParam().expected);  // no err.txt
  write_file("err.txt", "945 is WEIRD ODD!!!\n");
  // The second call must replace the first checkpoint; appended output would fail the comparison
  // below.
  write_checkpoint(S);
  EXPECT_EQ(read_file("ckpt.txt"), GetParam().expected);  // err.txt present
}

INSTANTIATE_TEST_SUITE_P(Table, StateFiles, ::testing::ValuesIn(state_rows()),
                         [](const ::testing::TestParamInfo<StateRow> &info) { return info.param.name; });

class StateFileShape : public AbundiaTest {};

TEST_F(StateFileShape, SlotCountOneGivesExactlyTheNineHeaderLines) {
  mpz_set_ui(S.upperbound, 1000);
  S.sec_num = 6;
  const std::string s = state_only();
  // The third and fourth lines, 100000000000000 and 1, are not set in this test; they come from
  // the state the fixture provides.
  EXPECT_EQ(s, "1000\n0\n100000000000000\n1\n0\n0\n0\n0\n6\n");
  EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), 9);
}

TEST_F(StateFileShape, FullSlotStackGivesEightPlusSlotptrLines) {
  // All 128 slots 1..128 filled: slotptr 129, 128 slot lines, built here
  // independently of printf.
  mpz_ui_pow_ui(S.upperbound, 10, 301);  // 302 digits
  std::string expected = "1";
  expected += std::string(301, '0');
  expected += "\n0\n100000000000000\n129\n0\n0\n0\n0\n0\n";
  ASSERT_EQ(mpz_sizeinbase(S.upperbound, 10), 302u);
  S.slotptr = 129;
  for (uint32_t i = 1; i <= 128; ++i) {
    S.ordinal[i] = i;
    S.exponent[i] = i % 3 + 1;
    // Most of these values are not prime, for example 2000006 in slot 2: the writer prints what is
    // stored without judging it.
    S.prime[i] = 1000003ULL * i;
    expected += std::to_string(i) + " " + std::to_string(i % 3 + 1) + " " + std::to_string(1000003ULL * i) + "\n";
  }
  const std::string s = state_only();
  EXPECT_EQ(s, expected);
  // Nine header lines and 128 slot lines make 137, which is 8 + slotptr.
  EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), 8 + 129);
  EXPECT_EQ(s.find('\r'), std::string::npos);
}

TEST_F(StateFileShape, SlotsAboveSlotptrAreNotWritten) {
  mpz_set_ui(S.upperbound, 1000);
  S.slotptr = 2;
  S.ordinal[1] = 1;
  S.exponent[1] = 2;
  S.prime[1] = 3;
  // The slot being filled and a stale one above it stay out of the file.
  S.ordinal[2] = 2;
  S.exponent[2] = 1;
  S.prime[2] = 5;
  S.ordinal[3] = 9;
  S.exponent[3] = 9;
  S.prime[3] = 29;
  EXPECT_EQ(state_only(), "1000\n0\n100000000000000\n2\n0\n0\n0\n0\n0\n1 2 3\n");
}

// The findings tail, after a small fixed state.
class FindingsTail : public AbundiaTest {
 protected:
  void SetUp() override {
    // The base set-up has to run first: the values below are laid over its state, and the
    // abundance bound in head_ is taken from it.
    AbundiaTest::SetUp();
    mpz_set_ui(S.upperbound, 1000000);
    S.slotptr = 2;
    S.ordinal[1] = 1;
    S.exponent[1] = 2;
    S.prime[1] = 3;
    S.sec_num = 4;
  }
  const std::string head_ = "1000000\n0\n100000000000000\n2\n0\n0\n0\n0\n4\n1 2 3\n";
  // Differs from head_ only in the ninth line, for tests that set the countdown to 0.
  const std::string head0_ = "1000000\n0\n100000000000000\n2\n0\n0\n0\n0\n0\n1 2 3\n";
};

TEST_F(FindingsTail, NoFindingsFileAndSectorsUsedUpGivesC) {
  S.sec_num = 0;
  ASSERT_FALSE(file_exists("err.txt"));
  EXPECT_EQ(tail_only(), "c\n");
  EXPECT_EQ(result_file(), head0_ + "c\n");
}

TEST_F(FindingsTail, NoFindingsFileAndSectorsLeftGivesT) {
  ASSERT_FALSE(file_exists("err.txt"));
  EXPECT_EQ(tail_only(), "t\n");
  EXPECT_EQ(result_file(), head_ + "t\n");
  S.sec_num = 1;
  EXPECT_EQ(tail_only(), "t\n");
  // The largest countdown would be -1 if read as a signed number, so this catches a signed
  // "greater than 0" test.
  S.sec_num = UINT64_MAX;
  EXPECT_EQ(tail_only(), "t\n");
}

// The existence of err.txt decides about the mark, not its content: zero lines are copied and
// neither "c" nor "t" appears, even at countdown 0.
TEST_F(FindingsTail, EmptyFindingsFileGivesNoMarkAtAll) {
  write_file("err.txt", "");
  EXPECT_EQ(tail_only(), "");
  EXPECT_EQ(result_file(), head_);
  S.sec_num = 0;
  EXPECT_EQ(result_file(), head0_);
}

TEST_F(FindingsTail, FindingsFileIsOnlyReadNotChanged) {
  write_file("err.txt", "945 is WEIRD ODD!!!\n");
  EXPECT_EQ(result_file(), head_ + "945 is WEIRD ODD!!!\n\n");
  EXPECT_EQ(read_file("err.txt"), "945 is WEIRD ODD!!!\n");
}

TEST_F(FindingsTail, TwentyFiveLinesGiveTheFirstTwentyEachFollowedByAnEmptyLine) {
  std::string err, tail;
  for (int k = 1; k <= 25; ++k) {
    // Gives 1000003, 1000005 and so on up to 1000051. All lines differ, so copying the wrong
    // twenty would show.
    const std::string line = std::to_string(1000000 + 2 * k + 1) + " is WEIRD ODD!!!\n";
    err += line;
    if (k <= 20) tail += line + "\n";
  }
  write_file("err.txt", err);
  EXPECT_EQ(tail_only(), tail);
  EXPECT_EQ(result_file(), head_ + tail);
  S.sec_num = 0;  // findings present: no mark even with the sectors used up
  EXPECT_EQ(result_file(), head0_ + tail);
}

TEST_F(FindingsTail, ExactlyTwentyLinesAreAllCopied) {
  std::string err, tail;
  for (int k = 1; k <= 20; ++k) {
    err += "line " + std::to_string(k) + "\n";
    tail += "line " + std::to_string(k) + "\n\n";
  }
  write_file("err.txt", err);
  EXPECT_EQ(result_file(), head_ + tail);
}

TEST_F(FindingsTail, LastLineWithoutLineFeedIsOnePieceFollowedByALineFeed) {
  write_file("err.txt", "first\nlast");
  // "last" has no line feed of its own, so the added one merely ends the line and no empty line
  // follows.
  EXPECT_EQ(tail_only(), "first\n\nlast\n");
}

// A piece ends after a line feed or after 4094 characters, whichever comes first, as with fgets on
// a buffer of 4095 bytes.
TEST_F(FindingsTail, LineLongerThan4094CharactersIsCopiedAsSeveralPieces) {
  const std::string a(4094, 'a'), b(4094, 'b'), c(100, 'c');
  write_file("err.txt", a + b + c + "\n" + "next\n");
  // Pieces: 4094 a, 4094 b, 100 c with its line feed, "next\n".
  EXPECT_EQ(result_file(), head_ + a + "\n" + b + "\n" + c + "\n\n" + "next\n\n");
}

TEST_F(FindingsTail, PieceBoundariesAt4093And4094Characters) {
  const std::string l4093(4093, 'x'), l4094(4094, 'y'), l4095(4095, 'z');
  // 4093 characters and its line feed fit one piece of 4094.
  write_file("err.txt", l4093 + "\n");
  EXPECT_EQ(tail_only(), l4093 + "\n\n");
  // 4094 characters fill a piece; the line feed is a piece of its own.
  write_file("err.txt", l4094 + "\n");
  // Three line feeds in a row: the one added to the full piece, the line's own, and the one added
  // to that.
  EXPECT_EQ(tail_only(), l4094 + "\n" + "\n\n");
  // 4095 characters: a piece of 4094, then one character with the line feed.
  write_file("err.txt", l4095 + "\n");
  EXPECT_EQ(tail_only(), l4095.substr(0, 4094) + "\n" + "z\n\n");
}

TEST_F(FindingsTail, PiecesOfALongLineCountAgainstTheTwenty) {
  // One line of 3 pieces followed by 25 short lines: 3 + 17 pieces.
  const std::string longline = std::string(4094, 'p') + std::string(4094, 'q') + "rest";
  std::string err = longline + "\n", tail = std::string(4094, 'p') + "\n" + std::string(4094, 'q') + "\n" + "rest\n\n";
  for (int k = 1; k <= 25; ++k) {
    err += "short " + std::to_string(k) + "\n";
    // The long line has used 3 of the 20 pieces, so "short 17" is the last line copied.
    if (k <= 17) tail += "short " + std::to_string(k) + "\n\n";
  }
  write_file("err.txt", err);
  EXPECT_EQ(result_file(), head_ + tail);
}

TEST_F(FindingsTail, AVeryLongLineIsCutAfterTwentyPieces) {
  // 25 pieces' worth in one line: only the first 20 pieces are copied.
  std::string line, tail;
  for (int k = 0; k < 25; ++k) {
    // Every piece has its own letter, A to Y, so a lost or misplaced piece is visible; T is the
    // last one copied.
    const std::string piece(4094, static_cast<char>('A' + k));
    line += piece;
    if (k < 20) tail += piece + "\n";
  }
  write_file("err.txt", line + "\n");
  const std::string t = tail_only();
  // The expected size is 20 times 4095, or 81900 bytes: each piece of 4094 plus its added line
  // feed.
  EXPECT_EQ(t.size(), tail.size());
  EXPECT_EQ(t, tail);
}

}  // namespace
