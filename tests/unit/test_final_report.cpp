// end_output in process: the result file, the last progress
// report, the release of the big integers, and the failures of the result
// (unresolvable name, open failure, write failure).
#include "support/fixture.h"

#include <dirent.h>
#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <error_numbers.h>

#include "app/final_report.h"
#include "platform/client.h"
#include "state/search_state.h"

namespace {

// Collects the names in the working directory, without the two dot entries. A sorted set makes two
// snapshots comparable whatever order readdir returns them in; a directory that cannot be opened
// gives an empty set.
std::set<std::string> dir_entries() {
  std::set<std::string> names;
  DIR *d = opendir(".");
  if (d == nullptr) return names;
  while (dirent *e = readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") names.insert(n);
  }
  closedir(d);
  return names;
}

// Runs end_output on the global state S in the test process. set_state and state_text are a pair:
// the text spells out by hand the values the setter stores, so a change to one needs the same
// change in the other, and both must get the same sectors_left.
class FinalReport : public AbundiaTest {
 protected:
  // A state with two slots and large values.
  void set_state(uint64_t sectors_left) {
    // Both bounds exceed 64 bits, so they are set from decimal strings, and the result has to
    // print them as big integers.
    mpz_set_str(S.upperbound, "100000000000000000000000000000", 10);
    mpz_set_str(S.lowerbound, "99999999999999999999999999", 10);
    S.abundance_bound = 1000000;
    // slotptr is one past the last slot in use: 3 means that slots 1 and 2 are written out.
    S.slotptr = 3;
    S.ordinal[1] = 1;
    S.exponent[1] = 4;
    S.prime[1] = 3;
    S.ordinal[2] = 2;
    S.exponent[2] = 1;
    S.prime[2] = 5;
    S.p_cnt = 11;
    S.workpoint.total = 20000000000ULL;
    // The largest 64-bit unsigned value; printing it through a signed or narrower type would
    // change the digits.
    S.primepoint.total = 18446744073709551615ULL;
    S.checksum = 13;
    // The sector count at the start, which does not appear in the result text. It serves the
    // progress fraction: with 4 sectors left, 1 - 4/10 = 0.6.
    S.inp_sec_num = 10;
    S.sec_num = sectors_left;
  }
  // One value per line, in the order upperbound, lowerbound, abundance_bound, slotptr, p_cnt, the
  // two totals, checksum and sec_num, then one line per slot with ordinal, exponent and prime. The
  // tail is left to the caller.
  const std::string state_text(uint64_t sectors_left) const {
    return "100000000000000000000000000000\n99999999999999999999999999\n1000000\n3\n11\n20000000000\n"
           "18446744073709551615\n13\n" +
           std::to_string(sectors_left) + "\n1 4 3\n2 1 5\n";
  }
  // Runs end_output; returns the status of the failure that ended it, if any.
  int run_end_output(bool &finished) {
    const int status = finish_status_of([] { end_output(S); });
    finished = status != NOT_FINISHED;
    // The 0 returned when end_output came back normally is only a filler, so callers must look at
    // finished before they trust the status.
    return finished ? status : 0;
  }
};

// The tail after the state: the completion mark without findings ("t" with
// sectors left, "c" with the sectors used up), else the copied findings
// lines, each followed by an empty line, and no mark.
TEST_F(FinalReport, ResultEndsWithTheMarkOrTheFindings) {
  struct MarkCase {
    const char *what;
    uint64_t sectors_left;
    const char *findings;  // null: no err.txt
    const char *tail;
  };
  // The findings case also has no sectors left, which alone would give "c"; the tail without that
  // letter shows that findings suppress the mark.
  const std::vector<MarkCase> cases{
      {"sectors left", 4, nullptr, "t\n"},
      {"sectors used up", 0, nullptr, "c\n"},
      {"findings", 0, "945 is WEIRD ODD!!!\n70 is WEIRD ODD!!!\n", "945 is WEIRD ODD!!!\n\n70 is WEIRD ODD!!!\n\n"},
  };
  for (const MarkCase &c : cases) {
    SCOPED_TRACE(c.what);
    CaseDir dir(c.what);
    set_state(c.sectors_left);
    if (c.findings != nullptr) write_file("err.txt", c.findings);
    bool finished;
    run_end_output(finished);
    EXPECT_FALSE(finished);
    EXPECT_EQ(read_file("result.txt"), state_text(c.sectors_left) + c.tail);
  }
}

// slotptr is left at 1 here, so no slot line follows the nine values. The mark is "t" because
// sec_num is not 0, even though it is above inp_sec_num.
TEST_F(FinalReport, ResultWithSlotCountOneHoldsNineLinesThenTheTail) {
  mpz_set_ui(S.upperbound, 1000);
  S.sec_num = 6;
  S.inp_sec_num = 5;
  bool finished;
  run_end_output(finished);
  EXPECT_FALSE(finished);
  EXPECT_EQ(read_file("result.txt"), "1000\n0\n100000000000000\n1\n0\n0\n0\n0\n6\nt\n");
}

TEST_F(FinalReport, AnEarlierResultIsReplacedWhole) {
  // Far longer than the new result, so any part of the old content that survived would show after
  // the tail.
  write_file("result.txt", std::string(100000, 'x'));
  set_state(2);
  bool finished;
  run_end_output(finished);
  EXPECT_FALSE(finished);
  EXPECT_EQ(read_file("result.txt"), state_text(2) + "t\n");
}

TEST_F(FinalReport, ResultFollowsTheSoftLinkOfTheLogicalName) {
  write_file("result.txt", "<soft_link>real_result</soft_link>\n");
  set_state(1);
  bool finished;
  run_end_output(finished);
  EXPECT_FALSE(finished);
  EXPECT_EQ(read_file("real_result"), state_text(1) + "t\n");
  // The link file itself must stay as it was: writing to the logical name directly would destroy
  // it.
  EXPECT_EQ(read_file("result.txt"), "<soft_link>real_result</soft_link>\n");
}

TEST_F(FinalReport, ReportsProgressOnce) {
  set_state(4);  // a = 0.6, b = 0.5, c = 1 (primepoint at 2^64 - 1)
  bool finished;
  run_end_output(finished);
  EXPECT_FALSE(finished);
  EXPECT_EQ(client_double::fraction_reports, 1);
  // The largest of the three fractions is reported, limited to 1: primepoint over its cap of
  // 40000000000 would be far above that.
  EXPECT_EQ(client_double::last_fraction, 1.0);
  EXPECT_EQ(client_double::checkpoints_completed, 0);
  EXPECT_FALSE(file_exists("ckpt.txt"));
}

TEST_F(FinalReport, LastReportIsTheFormulaNotRaisedToOne) {
  mpz_set_ui(S.upperbound, 1000);
  S.inp_sec_num = 5;
  S.sec_num = 3;                    // a = 0.4
  S.workpoint.total = 4000000000;   // b = 0.1
  S.primepoint.total = 8000000000;  // c = 0.2
  bool finished;
  run_end_output(finished);
  EXPECT_FALSE(finished);
  EXPECT_EQ(client_double::fraction_reports, 1);
  // The largest of 0.4, 0.1 and 0.2, with a = 1 - 3/5, although the run is over.
  EXPECT_DOUBLE_EQ(client_double::last_fraction, 0.4);
}

TEST_F(FinalReport, ChangesNoValueOfTheState) {
  set_state(4);
  bool finished;
  run_end_output(finished);
  EXPECT_EQ(S.slotptr, 3u);
  EXPECT_EQ(S.p_cnt, 11u);
  EXPECT_EQ(S.workpoint.total, 20000000000ULL);
  EXPECT_EQ(S.primepoint.total, 18446744073709551615ULL);
  EXPECT_EQ(S.checksum, 13u);
  EXPECT_EQ(S.sec_num, 4u);
  EXPECT_EQ(S.inp_sec_num, 10u);
  EXPECT_EQ(S.prime[2], 5u);
}

TEST_F(FinalReport, UnresolvableResultPrintsTheMessageWithoutLineEndAndWritesNothing) {
  set_state(0);
  write_file("err.txt", "945 is WEIRD ODD!!!\n");
  // Taken after err.txt is written, so that the comparison below shows any file the failing call
  // creates or removes.
  const std::set<std::string> before = dir_entries();
  client_double::unresolvable.insert("result.txt");
  bool finished;
  ::testing::internal::CaptureStdout();
  const int status = run_end_output(finished);
  // The capture ends before the first expectation, because gtest prints its failures to stdout
  // too.
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(finished);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(out, "can't resolve filename");
  EXPECT_EQ(dir_entries(), before);
  EXPECT_FALSE(file_exists("result.txt"));
  EXPECT_EQ(read_file("err.txt"), "945 is WEIRD ODD!!!\n");
  EXPECT_EQ(client_double::fraction_reports, 0);
}

// Returns the lines of `text`; the last element holds what follows the last
// line feed.
std::vector<std::string> split_lines(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // "a\n" gives "a" and an empty string, so two elements with the last one empty mean exactly one
  // finished line.
  for (;;) {
    const size_t nl = text.find('\n', start);
    if (nl == std::string::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
}

TEST_F(FinalReport, ResultThatCannotBeOpenedEndsWithErrFopenAndOneLine) {
  // The soft link points into a directory that does not exist; boinc_fopen
  // retries for a few seconds and gives up.
  write_file("result.txt", "<soft_link>nonexistent-dir/x</soft_link>\n");
  set_state(0);
  bool finished;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const int status = run_end_output(finished);
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(finished);
  EXPECT_EQ(status, ERR_FOPEN);
  // To the BOINC client an exit status of 0 means success.
  EXPECT_NE(status, 0);
  EXPECT_EQ(out, "");
  const std::vector<std::string> lines = split_lines(err);
  ASSERT_EQ(lines.size(), 2u) << err;  // one line and nothing after its line feed
  EXPECT_EQ(lines[1], "");
  // The message must name both the resolved path and, below, the logical name.
  EXPECT_NE(lines[0].find("nonexistent-dir/x"), std::string::npos) << err;
  EXPECT_NE(lines[0].find("result.txt"), std::string::npos) << err;
  EXPECT_FALSE(file_exists("nonexistent-dir"));
  EXPECT_EQ(client_double::fraction_reports, 0);
}

TEST_F(FinalReport, ResultThatCannotBeWrittenEndsWithErrFwriteAndOneLine) {
  // /dev/full opens normally but refuses the data with a full-device error. This short text fits
  // in the stream buffer, so the failure appears only when the buffer is flushed.
  write_file("result.txt", "<soft_link>/dev/full</soft_link>\n");
  set_state(0);
  bool finished;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const int status = run_end_output(finished);
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(finished);
  EXPECT_EQ(status, ERR_FWRITE);
  EXPECT_NE(status, 0);
  EXPECT_EQ(out, "");
  const std::vector<std::string> lines = split_lines(err);
  ASSERT_EQ(lines.size(), 2u) << err;
  EXPECT_EQ(lines[1], "");
  EXPECT_NE(lines[0].find("/dev/full"), std::string::npos) << err;
  EXPECT_NE(lines[0].find("result.txt"), std::string::npos) << err;
  EXPECT_EQ(client_double::fraction_reports, 0);  // no success reported
}

TEST_F(FinalReport, ResultThatFailsWhileTheTailIsWrittenEndsWithErrFwrite) {
  // Twenty pieces of 4094 characters overflow the stream buffer, so writes
  // fail before the last flush.
  std::string findings;
  // Twenty lines of 4200 characters, from 'a' to 't', about 84000 bytes in all.
  for (int k = 0; k < 20; ++k) findings += std::string(4200, static_cast<char>('a' + k)) + "\n";
  write_file("err.txt", findings);
  write_file("result.txt", "<soft_link>/dev/full</soft_link>\n");
  set_state(0);
  bool finished;
  ::testing::internal::CaptureStderr();
  const int status = run_end_output(finished);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(finished);
  EXPECT_EQ(status, ERR_FWRITE);
  // Many writes can fail here, yet only one line may be printed.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("/dev/full"), std::string::npos) << err;
}

}  // namespace
