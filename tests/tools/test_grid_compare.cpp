// abundia-grid compare: pairs of results of one work unit, the exit status
// the grid's validator acts on, and the one line that says what differs.
#include <gtest/gtest.h>

#include "support/command.h"
#include "support/process.h"

namespace {

// A sector stop of a 10^12 unit: nine header lines, three slot lines, mark.
const std::string HEAD = "1000000000000\n0\n100000000000000\n4\n75\n2000\n300\n40\n0\n";
const std::string SLOTS = "1 1 3\n2 1 5\n3 3 7\n";
const std::string BASE = HEAD + SLOTS + "c\n";
// A finding is its text and a blank line. Findings stand in place of the mark, so a result that
// has them is HEAD + SLOTS + FINDING with no c or t after it.
const std::string FINDING = "1155 is WEIRD ODD!!!\n\n";
const std::string OTHER_FINDING = "3465: too many divisors\n\n";

// A findings tail of `distinct` weird-number lines from `first` on, the
// first repeated `repeats` times after itself (a restart before the next
// checkpoint): distinct + repeats pieces.
std::string tail_of(int distinct, int repeats, long first) {
  std::string tail;
  for (int k = 0; k < distinct; ++k) {
    const std::string line = std::to_string(first + 2 * k) + " is WEIRD ODD!!!\n\n";
    tail += line;
    if (k == 0)
      for (int r = 0; r < repeats; ++r) tail += line;
  }
  return tail;
}

// Copies the text with one line replaced, counting from 1: with_line(BASE, 5, "76") changes just
// the 75. A number past the last line changes nothing. The text has to end in a line feed, as BASE
// and HEAD do, because each step moves to the character after the next line feed; without one,
// find gives npos and end + 1 wraps round to 0.
std::string with_line(const std::string &text, int line, const std::string &value) {
  std::string out;
  int n = 1;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    out += (n == line ? value : text.substr(start, end - start)) + "\n";
    start = end + 1;
    ++n;
  }
  return out;
}

struct Pair {
  const char *name;
  std::string a, b;
  int status;
  // For a plain difference this is a, whichever of the two was altered; for a malformed file it is
  // that file; for an unmatched finding it is the file that has it.
  const char *faulty;   // "a" or "b": the file the message must name first; "" when equal
  const char *message;  // part of the message
};

class CompareTest : public ::testing::TestWithParam<Pair> {};

TEST_P(CompareTest, StatusAndMessage) {
  const Pair &p = GetParam();
  const std::string dir = make_work_dir();
  spit(dir + "/a", p.a);
  spit(dir + "/b", p.b);
  const CommandResult r = run_command({ABUNDIA_GRID_BIN, "compare", dir + "/a", dir + "/b"});
  EXPECT_EQ(r.status, p.status) << r.err;
  if (p.status == 0) {
    EXPECT_EQ(r.err, "");
    return;
  }
  const std::string first = dir + "/" + p.faulty;
  // rfind with position 0 can match only at the start, so this checks that the message begins with
  // the expected path.
  EXPECT_EQ(r.err.rfind(first + ":", 0), 0u) << r.err;
  EXPECT_NE(r.err.find(p.message), std::string::npos) << r.err;
  // The first line feed must also be the last character. An empty message would pass here, as both
  // sides become npos, but the check of the path above already fails on it.
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, CompareTest,
    ::testing::Values(
        Pair{"Equal", BASE, BASE, 0, "", ""},
        Pair{"TestedCountDiffers", BASE, with_line(BASE, 5, "76"), 1, "a",
             "line 5: tested count '75' differs from '76'"},
        Pair{"ChecksumDiffers", with_line(BASE, 8, "41"), BASE, 1, "a", "line 8: checksum '41' differs from '40'"},
        Pair{"SlotLineDiffers", BASE, with_line(BASE, 12, "3 1 7"), 1, "a",
             "line 12: slot line 3 '3 3 7' differs from '3 1 7'"},
        Pair{"SlotCountDiffers", BASE, with_line(HEAD, 4, "3") + "1 1 3\n2 1 5\nc\n", 1, "a",
             "line 4: slot count '4' differs from '3'"},
        Pair{"MarkDiffers", BASE, with_line(BASE, 13, "t"), 1, "a", "line 13: mark 'c', but mark 't'"},
        Pair{"MarkAgainstFindings", BASE, HEAD + SLOTS + FINDING, 1, "a", "mark 'c', but findings and no mark"},
        Pair{"FindingsRepeatedAfterRestart", HEAD + SLOTS + FINDING, HEAD + SLOTS + FINDING + FINDING, 0, "", ""},
        Pair{"FindingsInOtherOrder", HEAD + SLOTS + FINDING + OTHER_FINDING, HEAD + SLOTS + OTHER_FINDING + FINDING, 0,
             "", ""},
        Pair{"FindingMissing", HEAD + SLOTS + FINDING + OTHER_FINDING, HEAD + SLOTS + FINDING, 1, "a",
             "finding '3465: too many divisors' is missing from"},
        Pair{"FindingOnlyInSecond", HEAD + SLOTS + FINDING, HEAD + SLOTS + FINDING + OTHER_FINDING, 1, "b",
             "finding '3465: too many divisors' is missing from"},
        // A tail holds the first 20 lines of the findings file: after a
        // restart repeated a line, a full tail stops one finding early.
        Pair{"FullTailWithARepeatAgainstTheWholeWalk", HEAD + SLOTS + tail_of(19, 1, 1001),
             HEAD + SLOTS + tail_of(20, 0, 1001), 0, "", ""},
        Pair{"FullTailWithARepeatAgainstTheWholeWalkSwapped", HEAD + SLOTS + tail_of(20, 0, 1001),
             HEAD + SLOTS + tail_of(19, 1, 1001), 0, "", ""},
        Pair{"TailNotFullMissesAFinding", HEAD + SLOTS + tail_of(18, 1, 1001), HEAD + SLOTS + tail_of(20, 0, 1001), 1,
             "b", "finding '1037 is WEIRD ODD!!!' is missing from"},
        Pair{"FullTailWithAFindingTheOtherLacks", HEAD + SLOTS + tail_of(19, 0, 1001) + "999 is WEIRD ODD!!!\n\n",
             HEAD + SLOTS + tail_of(20, 0, 1001), 1, "a", "finding '999 is WEIRD ODD!!!' is missing from"},
        Pair{"CutInsideALine", BASE, BASE.substr(0, BASE.size() - 5), 1, "b",
             "line 12: cut short: the last line has no line feed"},
        Pair{"CutAtALineEnd", HEAD + "1 1 3\n", BASE, 1, "a", "line 11: missing slot line 2 (the file ends)"},
        Pair{"CutInTheHeader", BASE, HEAD.substr(0, 20), 1, "b", "line 3: cut short"},
        Pair{"Empty", "", BASE, 1, "a", "line 1: the file is empty"},
        Pair{"BothEmpty", "", "", 1, "a", "line 1: the file is empty"},
        Pair{"LettersInACounter", BASE, with_line(BASE, 6, "2x00"), 1, "b",
             "line 6: divisor work count '2x00' is not a plain decimal number"},
        Pair{"LeadingZero", with_line(BASE, 5, "075"), BASE, 1, "a", "line 5: tested count '075' is not a plain"},
        Pair{"CarriageReturns", BASE, with_line(BASE, 1, "1000000000000\r"), 1, "b",
             "line 1: upper bound '1000000000000?' is not a plain decimal number"},
        Pair{"TwoBlanksInASlotLine", BASE, with_line(BASE, 10, "1  1 3"), 1, "b",
             "line 10: slot line '1  1 3' is not 'position exponent prime'"},
        Pair{"WrongPrimePosition", BASE, with_line(BASE, 11, "3 1 5"), 1, "b",
             "line 11: position 3 is not the position of prime 5"},
        Pair{"SlotCountOutOfRange", BASE, with_line(BASE, 4, "500"), 1, "b",
             "line 4: slot count '500' is out of range"},
        Pair{"GarbageInTheTail", BASE, HEAD + SLOTS + "c\nc\n", 1, "b",
             "line 13: 'c' is neither a completion mark alone nor a finding"},
        Pair{"BinaryTail", BASE, HEAD + SLOTS + std::string("\x01\xff", 2) + "\n", 1, "b",
             "line 13: '\?\?' is neither"}),
    [](const ::testing::TestParamInfo<Pair> &info) { return std::string(info.param.name); });

// A result that cannot be read (never uploaded, or no file) agrees with
// nothing (status 1): asking again later would hold the unit back from
// the replica that replaces it.
TEST(CompareUnreadable, MissingOrDirectoryDiffers) {
  const std::string dir = make_work_dir();
  spit(dir + "/a", BASE);
  for (const std::string &b : {dir + "/missing", dir}) {
    const CommandResult r = run_command({ABUNDIA_GRID_BIN, "compare", dir + "/a", b});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err.rfind(b + ": can't read: ", 0), 0u) << r.err;
  }
}

TEST(CompareUsage, WrongArgumentCountIsNoVerdict) {
  // Status 2 is kept apart from 1 and 3, so a wrong call is taken neither for a difference nor for
  // an unreadable file.
  const CommandResult r = run_command({ABUNDIA_GRID_BIN, "compare", "only-one"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("usage:"), std::string::npos);
}

}  // namespace
