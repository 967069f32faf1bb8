// Exact resume: a run interrupted at a checkpoint, or stopped at the end of
// its sectors and continued from its result, must end exactly where one
// uninterrupted run over the same work ends.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/startup.h"
#include "state/search_state.h"
#include "support/fixture.h"

namespace {

class Resume : public AbundiaTest {};

std::string join(const std::vector<std::string> &lines) {
  std::string s;
  for (const std::string &l : lines) s += l + "\n";
  return s;
}

// The state file with line `index` (0-based) replaced.
std::string with_line(const std::string &text, size_t index, const std::string &value) {
  std::vector<std::string> l = lines_of(text);
  l.at(index) = value;
  return join(l);
}

constexpr size_t PRIMEPOINT_LINE = 6;
constexpr size_t COUNTDOWN_LINE = 8;

// Runs the work unit `inp` (and the checkpoint `ckpt`, if not empty) in a
// directory of its own; returns the result file.
std::string run_unit(const std::string &name, const std::string &inp, const std::string &ckpt = "") {
  CaseDir dir(name);
  write_file("inp.txt", inp);
  if (!ckpt.empty()) write_file("ckpt.txt", ckpt);
  EXPECT_EQ(run_entry_sequence(), 0);
  EXPECT_FALSE(file_exists("err.txt"));  // no findings: results compare whole
  return read_file("result.txt");
}

// Runs `inp` with a checkpoint at nearly every entry at depth 3 or more and
// returns the checkpoints in the order they were written. The work unit's
// primepoint is just below a multiple of 400,000,000, so the first question
// comes at the first entry after the walk's first prime step; after each
// question the client double puts the prime remainder back just below its
// period, so the next entry after a prime step asks again, as if every
// such entry lay on a remainder boundary. Each checkpoint is copied aside
// when the next question comes (it has been written by then).
std::vector<std::string> checkpoints_everywhere(const std::string &inp, std::string &result) {
  CaseDir dir("everywhere");
  std::vector<std::string> saved;
  client_double::time_to_checkpoint = [&saved] {
    if (file_exists("ckpt.txt")) saved.push_back(read_file("ckpt.txt"));
    S.primepoint.since_policy = PRIME_STEP_PERIOD - 1;
    return 1;
  };
  write_file("inp.txt", inp);
  EXPECT_EQ(run_entry_sequence(), 0);
  if (file_exists("ckpt.txt")) saved.push_back(read_file("ckpt.txt"));
  EXPECT_EQ(static_cast<int>(saved.size()), client_double::checkpoints_completed);
  result = read_file("result.txt");
  return saved;
}

// Work unit 480000000003 from the stored path 3 * 5^10: every call at depth
// 3 under 3^1 starts a sector, and the sectors of 3 * 5^10 ... 3 * 5^14 are
// small and test a few dozen abundant candidates each.
std::string small_sectors_unit(const std::string &countdown, const std::string &primepoint = "0") {
  return "480000000003\n0\n100000000000000\n3\n0\n0\n" + primepoint + "\n0\n" + countdown + "\n1 1 3\n2 10 5\n";
}

// Work unit 10^14 from the stored path 3 * 5 * 1009. Sectors start at depth
// 4: under 3 * 5 the room 6666666666666 is above 10^10 * 6^2, below 3 * 5 *
// p it is not. The 24 small sectors left under 3 * 5 come first; then the
// call at depth 3 for 3 * 5^2 (room 1333333333333 > 10^10 * 6^2) lies
// outside every sector, and the first sector under it, 3 * 5^2 * 7, is
// where the 24 are used up. Its workpoint sits just below the cap, so a run
// that walked into that large sector would soon stop on the work limit.
std::string outside_entry_unit(const std::string &countdown, const std::string &primepoint = "0") {
  return "100000000000000\n0\n100000000000000\n4\n0\n39999999999\n" + primepoint + "\n0\n" + countdown +
         "\n1 1 3\n2 1 5\n168 1 1009\n";
}

// ---------------------------------------------------------------------------

TEST_F(Resume, SectorStopContinuedFromItsResultEqualsOneRun) {
  const std::string whole = run_unit("whole", small_sectors_unit("5"));
  ASSERT_EQ(lines_of(whole).size(), 12u);
  EXPECT_EQ(lines_of(whole)[COUNTDOWN_LINE], "0");
  EXPECT_NE(lines_of(whole)[4], "0");  // the sectors test candidates

  // The same five sectors in runs of 1+1+1+1+1 and 3+2: each result is fed
  // back as the next work unit with the next sector count on line 9.
  for (const std::vector<int> &split : {std::vector<int>{1, 1, 1, 1, 1}, std::vector<int>{3, 2}}) {
    std::string unit = small_sectors_unit(std::to_string(split[0]));
    std::string result;
    for (size_t k = 0; k < split.size(); ++k) {
      if (k > 0) unit = with_line(result, COUNTDOWN_LINE, std::to_string(split[k]));
      result = run_unit("split " + std::to_string(split.size()) + " part " + std::to_string(k), unit);
    }
    // Everything equal, except that each continuation rebuilds the two
    // slots of its start path and counts the two following primes again.
    std::vector<std::string> want = lines_of(whole);
    want[PRIMEPOINT_LINE] = std::to_string(std::stoull(want[PRIMEPOINT_LINE]) + 2 * (split.size() - 1));
    EXPECT_EQ(result, join(want)) << "split into " << split.size();
  }
}

TEST_F(Resume, CheckpointsInsideAndAtTheStartOfSectorsResumeToTheSameResult) {
  // 399999997 + the rebuild's 2 steps leaves the remainder just below its
  // period; the first question comes after the walk's first prime step.
  const std::string unit = small_sectors_unit("5", "399999997");
  const std::string plain = run_unit("plain", unit);
  std::string with_checkpoints;
  const std::vector<std::string> saved = checkpoints_everywhere(unit, with_checkpoints);
  EXPECT_EQ(with_checkpoints, plain);  // taking checkpoints changes nothing
  ASSERT_GT(saved.size(), 20u);

  // A sample spread over the run, plus the last checkpoint and the first
  // one taken at a sector start (a call at depth 3, slotptr 3); the others
  // lie inside sectors (slotptr 4 or more).
  std::set<size_t> picks;
  for (size_t k = 0; k < saved.size(); k += saved.size() / 8) picks.insert(k);
  picks.insert(saved.size() - 1);
  size_t at_start = 0;
  while (at_start < saved.size() && lines_of(saved[at_start])[3] != "3") ++at_start;
  ASSERT_LT(at_start, saved.size());
  picks.insert(at_start);
  for (size_t k : picks) {
    SCOPED_TRACE(saved[k]);
    EXPECT_EQ(run_unit("resume " + std::to_string(k), unit, saved[k]), plain);
  }
}

TEST_F(Resume, CheckpointOutsideEverySectorResumesToTheSameResult) {
  // 399999996 + the rebuild's 3 steps: no question during the resume
  // descent (whose depth-3 level lies outside every sector and whose
  // depth-4 level is a sector start), the first one after the first step.
  const std::string unit = outside_entry_unit("24", "399999996");
  const std::string plain = run_unit("plain", unit);
  const std::vector<std::string> r = lines_of(plain);
  ASSERT_EQ(r.size(), 13u);
  EXPECT_EQ(r[COUNTDOWN_LINE], "0");
  EXPECT_EQ(r[9] + "|" + r[10] + "|" + r[11] + "|" + r[12], "1 1 3|2 2 5|3 1 7|c");

  std::string with_checkpoints;
  const std::vector<std::string> saved = checkpoints_everywhere(unit, with_checkpoints);
  EXPECT_EQ(with_checkpoints, plain);
  std::string outside;
  for (const std::string &ckpt : saved) {
    const std::vector<std::string> l = lines_of(ckpt);
    if (l.size() == 11 && l[3] == "3" && l[9] == "1 1 3" && l[10] == "2 2 5") outside = ckpt;
  }
  ASSERT_FALSE(outside.empty()) << "no checkpoint at the call for 3 * 5^2";
  // All 24 small sectors are behind it: one sector start left to count.
  EXPECT_EQ(lines_of(outside)[COUNTDOWN_LINE], "1");

  EXPECT_EQ(run_unit("resume outside", unit, outside), plain);

  // Start-up itself stays literal: the stored countdown plus 1.
  {
    CaseDir dir("init only");
    write_file("inp.txt", unit);
    write_file("ckpt.txt", outside);
    start_up(S);
    EXPECT_EQ(S.sec_num, 2u);
  }

  // The same state as a work unit is a start from the input file: its
  // countdown of 1 is one sector to walk, so the run walks into 3 * 5^2 * 7
  // (where the work limit ends it) instead of stopping there.
  const std::vector<std::string> from_input = lines_of(run_unit("as input", outside));
  ASSERT_GE(from_input.size(), 13u);
  EXPECT_EQ(from_input[COUNTDOWN_LINE], "1");
  EXPECT_EQ(from_input.back(), "t");
  EXPECT_EQ(from_input[9] + "|" + from_input[10] + "|" + from_input[11], "1 1 3|2 2 5|3 1 7");
  EXPECT_GT(std::stoull(from_input[5]), 40000000000ULL);

  // A sample of the other checkpoints of this unit, inside and at the start
  // of sectors, resumes to the same result too.
  for (size_t k = 0; k < saved.size(); k += saved.size() / 5) {
    SCOPED_TRACE(saved[k]);
    EXPECT_EQ(run_unit("resume " + std::to_string(k), unit, saved[k]), plain);
  }
}

}  // namespace
