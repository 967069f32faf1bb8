// abundia-grid verify as an operator runs it: numbers and finding lines as
// arguments or on standard input, one CSV line each in their order, the
// certificates checked by the tests' own check; bad bytes and bad options.
#include <gtest/gtest.h>

#include <sstream>

#include "support/certificate_check.h"
#include "support/command.h"
#include "support/process.h"

namespace {

// Compared whole with the first line of output, so a renamed, added or reordered column fails
// every test that goes through rows_of.
const std::string HEADER = "number,verdict,certificate,detail";

// Fields are kept as printed: a number stays text because rejected input such as "0945" must come
// back unchanged.
struct Row {
  std::string number, verdict, certificate, detail;
};

// Splits each row at its first three commas and leaves the rest to detail, so a stray comma in any
// field ends up there and fails the check. The checks are EXPECT because a function that returns a
// value cannot use ASSERT.
std::vector<Row> rows_of(const std::string &out) {
  std::vector<Row> rows;
  std::istringstream in(out);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, HEADER);
  while (std::getline(in, line)) {
    Row r;
    std::istringstream fields(line);
    std::getline(fields, r.number, ',');
    std::getline(fields, r.verdict, ',');
    std::getline(fields, r.certificate, ',');
    std::getline(fields, r.detail);
    EXPECT_EQ(r.detail.find(','), std::string::npos) << line;
    rows.push_back(r);
  }
  return rows;
}

// Precondition: decimal digits only, for a value below 2^128; neither is checked. "945" goes 9,
// 94, 945.
U128 value_of(const std::string &digits) {
  U128 v = 0;
  for (char c : digits) v = v * 10 + static_cast<unsigned>(c - '0');
  return v;
}

// Input goes through a file because an argument cannot carry a NUL byte. The shell is there for
// the redirection, and exec puts the tool in its place, so the status is the tool's own. The
// options are spliced in unquoted and split into words by the shell.
CommandResult verify_stdin(const std::string &input, const std::string &options = "") {
  const std::string dir = make_work_dir();
  spit(dir + "/in", input);
  return run_command({"/bin/sh", "-c", std::string("exec '") + ABUNDIA_GRID_BIN + "' verify " + options + " < in"},
                     dir);
}

TEST(VerifyCommand, ArgumentsInTheirOrder) {
  const CommandResult r =
      run_command({ABUNDIA_GRID_BIN, "verify", "--allow-even", "945", "70", "1155 is WEIRD ODD!!!", "12", "0945"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<Row> rows = rows_of(r.out);
  // Must stop the test on a mismatch, since the loop indexes expected by row.
  ASSERT_EQ(rows.size(), 5u);
  const char *expected[][2] = {{"945", "semiperfect"},
                               {"70", "weird"},
                               {"1155", "not-abundant"},
                               {"12", "semiperfect"},
                               {"0945", "not-a-number"}};
  for (size_t k = 0; k < rows.size(); ++k) {
    EXPECT_EQ(rows[k].number, expected[k][0]);
    EXPECT_EQ(rows[k].verdict, expected[k][1]) << rows[k].detail;
    // Only a semiperfect verdict carries a certificate, and such a number is plain digits, as
    // value_of needs.
    if (rows[k].verdict == "semiperfect") {
      EXPECT_EQ(certificate_fault(value_of(rows[k].number), rows[k].certificate), "");
    } else {
      EXPECT_EQ(rows[k].certificate, "");
    }
  }
  // The proper divisors of 945 sum to 975, an excess of 30; leaving out 15, 7, 5 and 3 gives
  // exactly 945.
  EXPECT_EQ(rows[0].certificate, "315+189+135+105+63+45+35+27+21+9+1");
}

// Lines as a result's findings tail and worse: blank lines are skipped,
// every other line gets its row, whatever its bytes.
TEST(VerifyCommand, LinesOnStandardInput) {
  // The explicit length 3 keeps the bytes after the leading NUL, which would otherwise end the
  // string. Ten lines go in, two of them blank, so eight rows come out.
  const std::string input = std::string("945 is WEIRD ODD!!!\n\n3465: too many divisors\r\n") +
                            "garbage, \"quoted\"\n" + std::string("\x00\xff\x01", 3) + "\n" + " is WEIRD ODD!!!\n" +
                            std::string(10000, '3') + "\n+15015\n" + "   \t\n" +
                            "2205";  // the last line has no line feed
  const CommandResult r = verify_stdin(input);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<Row> rows = rows_of(r.out);
  ASSERT_EQ(rows.size(), 8u) << r.out;
  const char *expected[][2] = {
      {"945", "semiperfect"},     {"3465", "semiperfect"}, {"garbage? ?quoted?", "not-a-number"},
      {"???", "not-a-number"},    {"", "not-a-number"},    {"", "out-of-range"},
      {"+15015", "not-a-number"}, {"2205", "semiperfect"}};
  for (size_t k = 0; k < rows.size(); ++k) {
    // Row 5 has only a placeholder in the table; its shortened number is checked after the loop.
    if (k != 5) {
      EXPECT_EQ(rows[k].number, expected[k][0]);
    }
    EXPECT_EQ(rows[k].verdict, expected[k][1]) << rows[k].number << ": " << rows[k].detail;
  }
  // An overlong number is echoed as its first 64 bytes and its full length, which keeps the row
  // short.
  EXPECT_EQ(rows[5].number, std::string(64, '3') + "...(10000 bytes)");
  EXPECT_EQ(rows[5].detail, "10000 digits: the verifier handles 1 <= N < 2^128");
}

TEST(VerifyCommand, EvenNumbersNeedTheOption) {
  // The same 70 is judged weird with --allow-even. Without it the refusal is a verdict in the row
  // and the exit status stays 0.
  const CommandResult r = run_command({ABUNDIA_GRID_BIN, "verify", "70"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<Row> rows = rows_of(r.out);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].verdict, "even");
}

TEST(VerifyCommand, BadOptions) {
  // In order: a missing value, a zero limit, a limit that is no number, and an unknown option.
  const std::vector<std::vector<std::string>> calls = {{"verify", "--limit"},
                                                       {"verify", "--limit", "0", "945"},
                                                       {"verify", "--limit", "x", "945"},
                                                       {"verify", "--fast", "945"}};
  for (const std::vector<std::string> &call : calls) {
    std::vector<std::string> argv{ABUNDIA_GRID_BIN};
    argv.insert(argv.end(), call.begin(), call.end());
    const CommandResult r = run_command(argv);
    EXPECT_EQ(r.status, 2) << call.back();
    // Not even the CSV header may be printed, so a reader of standard output never takes a usage
    // error for an empty result.
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("usage:"), std::string::npos);
  }
}

}  // namespace
