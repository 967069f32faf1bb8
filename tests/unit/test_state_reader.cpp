// The checked reader of state files: what it accepts (any white space, a
// tail after the slot lines, the full ranges of the stored values) and what
// it refuses, each refusal naming the line at fault.
#include <cstdio>
#include <string>
#include <vector>

#include "support/fixture.h"

#include "app/startup.h"
#include "state/state_file.h"

namespace {

// Reads `text` from a file and from memory: the two readings must agree.
bool read_text(const std::string &text, StateKind kind, StateRecord &out, std::string &error) {
  FILE *f = std::tmpfile();
  EXPECT_NE(f, nullptr);
  if (f == nullptr) return false;
  std::fwrite(text.data(), 1, text.size(), f);
  std::rewind(f);
  const bool ok = read_state(f, kind, out, error);
  std::fclose(f);
  StateRecord from_memory;
  std::string memory_error;
  EXPECT_EQ(read_state(text, kind, from_memory, memory_error), ok);
  EXPECT_EQ(memory_error, error);
  return ok;
}

std::string big(mpz_srcptr z) {
  char *s = mpz_get_str(nullptr, 10, z);
  std::string r(s);
  void (*freefunc)(void *, size_t);
  mp_get_memory_functions(nullptr, nullptr, &freefunc);
  freefunc(s, r.size() + 1);
  return r;
}

// Lines 1..9 and the slot lines joined by line feeds.
std::string join(const std::vector<std::string> &lines) {
  std::string s;
  for (const auto &l : lines) s += l + "\n";
  return s;
}

// The resumed start of the small worked example, under a larger bound so that
// primes beyond the table fit under it too.
const std::vector<std::string> BASE = {
    "1000000000000000", "0", "100000000000000", "3", "0", "0", "0", "0", "5", "1 3 3", "2 1 5"};

std::string base_with(const std::vector<std::pair<int, std::string>> &changes) {
  std::vector<std::string> lines = BASE;
  for (const auto &c : changes) lines[static_cast<size_t>(c.first - 1)] = c.second;  // lines count from 1
  return join(lines);
}

class StateReader : public AbundiaTest {};

TEST_F(StateReader, TakesTheValuesInOrderWhateverWhiteSpaceSeparatesThem) {
  const std::vector<std::string> renderings = {
      "1000\n7\n100000000000000\n3\n11\n22\n33\n44\n5\n1 3 3\n2 1 5\n",
      "1000 7 100000000000000 3 11 22 33 44 5 1 3 3 2 1 5",
      "\t1000\t7\t100000000000000\t3\n11 \t22\n\n\n33\n44\n5\n  1\t3   3\n2\n1\n5\n",
      "1000\r\n7\r\n100000000000000\r\n3\r\n11\r\n22\r\n33\r\n44\r\n5\r\n1 3 3\r\n2 1 5\r\n",
      "\n\n 1000\f7\v100000000000000 3 11 22 33 44 5 1 3 3 2 1 5\n",
  };
  for (const auto &text : renderings) {
    SCOPED_TRACE(text);
    StateRecord s;
    std::string error;
    ASSERT_TRUE(read_text(text, StateKind::Input, s, error)) << error;
    EXPECT_EQ(big(s.upperbound), "1000");
    EXPECT_EQ(big(s.lowerbound), "7");
    EXPECT_EQ(s.abundance_bound, 100000000000000ULL);
    EXPECT_EQ(s.slotptr, 3u);
    EXPECT_EQ(s.p_cnt, 11u);
    EXPECT_EQ(s.workpoint.total, 22u);
    EXPECT_EQ(s.primepoint.total, 33u);
    EXPECT_EQ(s.checksum, 44u);
    EXPECT_EQ(s.sec_num, 5u);
    EXPECT_EQ(s.ordinal[1], 1u);
    EXPECT_EQ(s.exponent[1], 3u);
    EXPECT_EQ(s.prime[1], 3u);
    EXPECT_EQ(s.ordinal[2], 2u);
    EXPECT_EQ(s.exponent[2], 1u);
    EXPECT_EQ(s.prime[2], 5u);
  }
}

// A result file is fed back as the next work unit: its findings tail or
// completion mark, and anything beyond the stored slots, is not read.
TEST_F(StateReader, IgnoresWhatFollowsTheSlotLines) {
  const std::vector<std::string> files = {
      "1000\n0\n100000000000000\n1\n1\n9\n146\n2\n6\nt\n",
      "1000\n0\n100000000000000\n1\n1\n9\n146\n2\n0\nc\n",
      "1000\n0\n100000000000000\n3\n1\n9\n146\n2\n6\n1 3 3\n2 1 5\n945 is WEIRD ODD!!!\n\n"
      "x has too many divisors\n\n",
      // slot count 2: the second slot line is not part of the state
      "1000\n0\n100000000000000\n2\n1\n9\n146\n2\n6\n1 3 3\n0 0 0\nrubbish",
  };
  for (const auto &text : files) {
    SCOPED_TRACE(text);
    for (StateKind kind : {StateKind::Input, StateKind::Checkpoint}) {
      StateRecord s;
      std::string error;
      const bool ok = read_text(text, kind, s, error);
      if (kind == StateKind::Checkpoint && text.find("\n0\nc\n") != std::string::npos) {
        // a countdown of 0 is a finished run, never a checkpoint
        EXPECT_FALSE(ok);
        continue;
      }
      ASSERT_TRUE(ok) << error;
      EXPECT_EQ(big(s.upperbound), "1000");
      EXPECT_EQ(s.p_cnt, 1u);
      EXPECT_EQ(s.workpoint.total, 9u);
      EXPECT_EQ(s.primepoint.total, 146u);
      EXPECT_EQ(s.checksum, 2u);
    }
  }
}

TEST_F(StateReader, AcceptsTheFullRangesOfTheStoredValues) {
  struct Case {
    const char *what;
    std::string text;
  };
  const std::string u64max = "18446744073709551615";
  const std::string below_2_126 = "85070591730234615865843651857942052863";  // 2^126 - 1
  const Case cases[] = {
      {"counters at 2^64-1, abundance bound and countdown one below",
       join({"1000", "0", "18446744073709551614", "1", u64max, u64max, u64max, u64max, "18446744073709551614"})},
      {"upper bound just below 2^126", join({below_2_126, "0", "100000000000000", "1", "0", "0", "0", "0", "5"})},
      {"negative lower bound", join({"1000", "-5", "100000000000000", "1", "0", "0", "0", "0", "5"})},
      {"slot 1 beyond position 3 alone",
       join({"1000", "0", "100000000000000", "2", "0", "0", "0", "0", "5", "4 1 11"})},
      {"slot 1 at 7 under a second slot",
       join({"1000", "0", "100000000000000", "3", "0", "0", "0", "0", "5", "3 1 7", "4 1 11"})},
      {"the last table prime at its table position", base_with({{11, "4999999 1 86028121"}})},
      {"the first prime beyond the table counted on from the table", base_with({{11, "5000000 1 86028157"}})},
      // A slot jump to a bound of exactly 86028121 scans from the bound and
      // lands on the last table prime with a position counted beyond the
      // table (the previous slot's position + 1 + 5000000).
      {"the last table prime reached by a jump", base_with({{11, "5000003 1 86028121"}})},
      {"a prime beyond the table at a jump position", base_with({{11, "5000003 1 86028157"}})},
      {"a large prime beyond the table", base_with({{1, below_2_126}, {11, "5000003 1 1000000000000000003"}})},
      {"the largest prime below 2^63", base_with({{1, below_2_126}, {11, "5000003 1 9223372036854775783"}})},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    for (StateKind kind : {StateKind::Input, StateKind::Checkpoint}) {
      StateRecord s;
      std::string error;
      EXPECT_TRUE(read_text(c.text, kind, s, error)) << error;
    }
  }
}

// Refusals. Every row is refused both as a work unit and as a checkpoint
// (unless it is marked as a checkpoint-only fault), with the line at fault.
// No odd perfect number lies below 2^126, so the refusal of a perfect
// product of slots cannot be reached from a file and has no row here.
TEST_F(StateReader, RefusesMalformedAndImpossibleStatesNamingTheLine) {
  struct Case {
    const char *what;
    std::string text;
    unsigned line;
    const char *names;  // what the message must mention
    bool checkpoint_only;
  };
  const std::string two_126 = "85070591730234615865843651857942052864";
  const Case cases[] = {
      {"empty file", "", 1, "upper bound", false},
      {"white space only", " \n\n\t\n", 4, "upper bound", false},
      // letters in numbers
      {"letter in the upper bound", base_with({{1, "1e15"}}), 1, "upper bound", false},
      {"letter in the lower bound", base_with({{2, "0x0"}}), 2, "lower bound", false},
      {"letter in the abundance bound", base_with({{3, "1OO"}}), 3, "abundance bound", false},
      {"word for the slot count", base_with({{4, "three"}}), 4, "slot count", false},
      {"negative counter", base_with({{5, "-1"}}), 5, "tested count", false},
      {"plus sign", base_with({{6, "+1"}}), 6, "divisor work count", false},
      {"decimal point", base_with({{7, "12.5"}}), 7, "prime step count", false},
      {"letter after the checksum", base_with({{8, "0z"}}), 8, "checksum", false},
      {"letter in the countdown", base_with({{9, "5a"}}), 9, "sector countdown", false},
      {"letter in a slot position", base_with({{10, "l 3 3"}}), 10, "slot position", false},
      {"letter in a slot exponent", base_with({{11, "2 one 5"}}), 11, "slot exponent", false},
      {"letter in a slot prime", base_with({{10, "1 3 3x"}}), 10, "slot prime", false},
      // slot count out of range
      {"slot count 0", base_with({{4, "0"}}), 4, "slot count", false},
      {"slot count 129", base_with({{4, "129"}}), 4, "slot count", false},
      {"slot count 200", base_with({{4, "200"}}), 4, "slot count", false},
      {"slot count 2^32", base_with({{4, "4294967296"}}), 4, "slot count", false},
      // values too large for their type, and the bound on the upper bound
      {"upper bound 2^126", base_with({{1, two_126}}), 1, "upper bound", false},
      {"upper bound with 70 digits", base_with({{1, std::string(70, '9')}}), 1, "upper bound", false},
      {"counter 2^64", base_with({{5, "18446744073709551616"}}), 5, "tested count", false},
      {"abundance bound 2^64", base_with({{3, "18446744073709551616"}}), 3, "abundance bound", false},
      // the walk forms abundance bound + 1 in 64 bits: the largest would wrap to 0
      {"abundance bound 2^64-1", base_with({{3, "18446744073709551615"}}), 3, "abundance bound", false},
      {"checksum of 30 digits", base_with({{8, "999999999999999999999999999999"}}), 8, "checksum", false},
      {"countdown 2^64", base_with({{9, "18446744073709551616"}}), 9, "sector countdown", false},
      // start-up adds 1: the largest countdown would wrap to 0
      {"countdown 2^64-1", base_with({{9, "18446744073709551615"}}), 9, "sector countdown", false},
      {"slot position 2^64", base_with({{10, "18446744073709551616 3 3"}}), 10, "slot position", false},
      {"slot exponent 2^32", base_with({{10, "1 4294967296 3"}}), 10, "slot exponent", false},
      {"slot prime 2^64", base_with({{11, "5000001 1 18446744073709551616"}}), 11, "slot prime", false},
      // slot values the walk never stores
      {"position of another prime", base_with({{10, "2 3 3"}}), 10, "position", false},
      {"position off by one", base_with({{11, "3 1 5"}}), 11, "position", false},
      {"table prime at a position beyond the table", base_with({{11, "5000000 1 5"}}), 11, "position", false},
      {"prime beyond the table at a table position", base_with({{11, "4999999 1 86028157"}}), 11, "position", false},
      {"position beyond the table too large to count on from", base_with({{11, "18446744073709551000 1 86028157"}}), 11,
       "position", false},
      {"composite above the table (41 * 197 * 10651)", base_with({{11, "5000001 1 86028127"}}), 11, "prime", false},
      {"composite square above the table (9277^2)", base_with({{11, "5000001 1 86062729"}}), 11, "prime", false},
      {"the smallest prime above 2^63", base_with({{1, two_126.substr(0, 37)}, {11, "5000001 1 9223372036854775837"}}),
       11, "prime", false},
      {"prime whose following prime passes 2^64",
       base_with({{1, two_126.substr(0, 37)}, {11, "5000001 1 18446744073709551557"}}), 11, "prime", false},
      {"repeated prime", base_with({{11, "1 1 3"}}), 11, "prime 3", false},
      {"decreasing primes", base_with({{10, "2 1 5"}, {11, "1 1 3"}}), 11, "prime 3", false},
      {"the even prime", base_with({{10, "0 1 2"}}), 10, "prime 2", false},
      {"an even number beyond the table", base_with({{11, "5000001 1 86028158"}}), 11, "86028158", false},
      {"the number 1", base_with({{10, "0 1 1"}}), 10, "prime 1", false},
      {"exponent 0", base_with({{10, "1 0 3"}}), 10, "exponent", false},
      {"product above the upper bound", base_with({{1, "134"}}), 11, "upper bound", false},
      {"prime power above the upper bound", base_with({{1, "26"}}), 10, "upper bound", false},
      {"exponent too large for any bound", base_with({{10, "1 4294967295 3"}}), 10, "upper bound", false},
      {"slot 1 beyond 7 under a second slot",
       join({"1000", "0", "100000000000000", "3", "0", "0", "0", "0", "5", "4 1 11", "5 1 13"}), 4, "slot", false},
      {"slot 1 far beyond the table under a second slot",
       base_with({{1, two_126.substr(0, 37)}, {10, "5000000 1 86028157"}, {11, "5000001 1 86028221"}}), 4, "slot",
       false},
      // line numbers count physical lines, blank ones included
      {"fault after blank lines", "1000\n\n0\n100000000000000\n3\n\n0\n0\n0\n0\n5\n1 3 3\n2 1 x\n", 13, "slot prime",
       false},
      {"fault on a line holding several values", "1000 0 100000000000000 3 0 0 0 0 5\n1 3 3 2 1 5x\n", 2, "slot prime",
       false},
      // a checkpoint is only written while sectors remain
      {"checkpoint with countdown 0", base_with({{9, "0"}}), 9, "countdown", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    for (StateKind kind : {StateKind::Input, StateKind::Checkpoint}) {
      SCOPED_TRACE(kind == StateKind::Input ? "as work unit" : "as checkpoint");
      StateRecord s;
      std::string error;
      const bool ok = read_text(c.text, kind, s, error);
      if (c.checkpoint_only && kind == StateKind::Input) {
        EXPECT_TRUE(ok) << error;
        continue;
      }
      EXPECT_FALSE(ok);
      if (ok) continue;
      const std::string prefix = "line " + std::to_string(c.line) + ": ";
      EXPECT_EQ(error.substr(0, prefix.size()), prefix) << error;
      EXPECT_NE(error.find(c.names), std::string::npos) << error;
      EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
  }
}

// A file cut short after any number of whole lines is refused at the line
// where the next value was due; so is a slot line cut in the middle.
TEST_F(StateReader, RefusesAFileCutShortAtEveryLine) {
  for (size_t kept = 0; kept < BASE.size(); ++kept) {
    SCOPED_TRACE(kept);
    const std::string text =
        join(std::vector<std::string>(BASE.begin(), BASE.begin() + static_cast<std::ptrdiff_t>(kept)));
    for (StateKind kind : {StateKind::Input, StateKind::Checkpoint}) {
      StateRecord s;
      std::string error;
      ASSERT_FALSE(read_text(text, kind, s, error));
      const std::string prefix = "line " + std::to_string(kept + 1) + ": missing";
      EXPECT_EQ(error.substr(0, prefix.size()), prefix) << error;
    }
  }
  const std::string whole = join(BASE);
  StateRecord s;
  std::string error;
  EXPECT_TRUE(read_text(whole, StateKind::Checkpoint, s, error)) << error;
  const std::string cut = whole.substr(0, whole.size() - 3);  // "...\n2 1" without the prime
  ASSERT_FALSE(read_text(cut, StateKind::Checkpoint, s, error));
  EXPECT_EQ(error.substr(0, 8), "line 11:") << error;
  EXPECT_NE(error.find("slot prime"), std::string::npos) << error;
}

// What the writer writes, the reader reads back unchanged: a checkpoint or a
// result is always resumable.
TEST_F(StateReader, ReadsBackWhatTheWriterWrote) {
  const std::string text = join({"85070591730234615865843651857942052863", "-3", "18446744073709551614", "5",
                                 "18446744073709551615", "123456789012", "987654321", "18446744073709551614", "1",
                                 "1 2 3", "2 1 5", "76 1 389", "5003243 1 128194589"});
  StateRecord first;
  std::string error;
  ASSERT_TRUE(read_text(text, StateKind::Checkpoint, first, error)) << error;
  load_state(S, first, false);
  FILE *f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  write_state(f, S);
  std::rewind(f);
  std::string written;
  for (int c; (c = std::fgetc(f)) != EOF;) written.push_back(static_cast<char>(c));
  std::fclose(f);
  EXPECT_EQ(written, text);
}

}  // namespace
