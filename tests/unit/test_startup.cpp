// Start-up and resume: the state loaded from a state file (the following
// primes found again, the counters and remainders it leaves), the slot values
// the walk rebuilds from it, the sector count taken from the ninth line of
// the work unit, and what happens to a work unit or a checkpoint that fails
// its check.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include <error_numbers.h>

#include "primes/prime_table.h"
#include "support/fixture.h"

#include <algorithm>

#include "app/startup.h"
#include "search/slot_values.h"
#include "state/search_state.h"
#include "state/state_file.h"

namespace {

// Reads `text` with the checked reader and loads it into the search state.
void load_text(const std::string &text, bool count_steps) {
  StateRecord r;
  std::string error;
  ASSERT_TRUE(read_state(text, count_steps ? StateKind::Input : StateKind::Checkpoint, r, error)) << error;
  load_state(S, r, count_steps);
}

std::string str(mpz_srcptr z) {
  std::string r(mpz_sizeinbase(z, 10) + 2, '\0');
  mpz_get_str(&r[0], 10, z);
  r.resize(std::char_traits<char>::length(r.c_str()));
  return r;
}

std::string u64s(uint64_t v) { return std::to_string(v); }

std::vector<std::string> dir_entries() {
  std::vector<std::string> names;
  DIR *d = opendir(".");
  if (d == nullptr) return names;
  while (dirent *e = readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(d);
  return names;
}

// Runs start-up alone; a failure during it fails the test.
bool run_init() {
  const int status = finish_status_of([] { start_up(S); });
  if (status == NOT_FINISHED) return true;
  ADD_FAILURE() << "start-up ended the run with status " << status;
  return false;
}

struct Slot {
  uint64_t position;
  uint32_t exponent;
  uint64_t prime;
};

std::string state_text(const std::string &upper, uint64_t abundance_bound, uint64_t primepoint, uint64_t countdown,
                       const std::vector<Slot> &slots) {
  std::string s = upper + "\n0\n" + u64s(abundance_bound) + "\n" + u64s(slots.size() + 1) + "\n0\n0\n" +
                  u64s(primepoint) + "\n0\n" + u64s(countdown) + "\n";
  for (const Slot &sl : slots) s += u64s(sl.position) + " " + std::to_string(sl.exponent) + " " + u64s(sl.prime) + "\n";
  return s;
}

// The 0-based index of prime p among all primes, counted with the library's
// own prime search (small p only).
uint64_t true_position(uint64_t p) {
  mpz_t q;
  mpz_init_set_ui(q, 2);
  uint64_t pos = 0;
  while (mpz_cmp_ui(q, p) < 0) {
    mpz_nextprime(q, q);
    ++pos;
  }
  EXPECT_EQ(mpz_cmp_ui(q, p), 0) << p << " is not a prime";
  mpz_clear(q);
  return pos;
}

// Checks every loaded and rebuilt slot value against a direct big-integer
// computation:
// products and divisor sums of the prime powers in closed form, the room as
// one division of the upper bound, the following prime from the library's
// prime search, and the factor bound from its formula.
void expect_rebuilt(const std::string &upper, uint64_t abundance_bound, const std::vector<Slot> &slots,
                    bool count_steps) {
  const uint64_t stored_pp = 1234;
  load_text(state_text(upper, abundance_bound, stored_pp, 5, slots), count_steps);
  ASSERT_EQ(S.slotptr, slots.size() + 1);
  const SlotValues v(S);

  mpz_t ub, n, sigma, q, part, want, num, den, e1;
  mpz_inits(ub, n, sigma, q, part, want, num, den, e1, nullptr);
  mpz_set_str(ub, upper.c_str(), 10);
  mpz_set_ui(n, 1);
  mpz_set_ui(sigma, 1);
  mpz_set_ui(e1, abundance_bound);
  mpz_add_ui(e1, e1, 1);
  uint64_t steps = 0;
  EXPECT_EQ(str(v.room[0]), upper);
  for (size_t k = 0; k < slots.size(); ++k) {
    const unsigned i = static_cast<unsigned>(k + 1);
    const Slot &sl = slots[k];
    SCOPED_TRACE("slot " + std::to_string(i));
    EXPECT_EQ(S.ordinal[i], sl.position);
    EXPECT_EQ(S.exponent[i], sl.exponent);
    EXPECT_EQ(S.prime[i], sl.prime);
    // sigma(p^e) = (p^(e+1) - 1) / (p - 1)
    mpz_ui_pow_ui(q, sl.prime, sl.exponent);
    mpz_mul(n, n, q);
    mpz_ui_pow_ui(part, sl.prime, sl.exponent + 1);
    mpz_sub_ui(part, part, 1);
    mpz_divexact_ui(part, part, sl.prime - 1);
    mpz_mul(sigma, sigma, part);
    EXPECT_EQ(str(v.product[i]), str(n));
    EXPECT_EQ(str(v.sigma[i]), str(sigma));
    mpz_fdiv_q(want, ub, n);
    EXPECT_EQ(str(v.room[i]), str(want));
    mpz_set_ui(want, sl.prime);
    mpz_nextprime(want, want);
    ASSERT_TRUE(mpz_fits_ulong_p(want));
    const uint64_t next = mpz_get_ui(want);
    EXPECT_EQ(S.next_prime[i], next);
    steps += sl.position < TABLE_PRIME_COUNT - 1 ? 1 : (next - sl.prime - 2) / 2;
    mpz_mul_2exp(num, n, 1);
    mpz_sub(num, num, e1);
    mpz_mul_2exp(den, n, 1);
    mpz_sub(den, den, sigma);
    mpz_tdiv_q(want, num, den);
    if (mpz_cmp_ui(want, next - 1) < 0) mpz_set_ui(want, next - 1);
    EXPECT_EQ(str(v.factor_bound[i]), str(want));
  }
  for (unsigned i = S.slotptr; i < SLOT_COUNT; ++i) {
    EXPECT_EQ(S.ordinal[i], 0u) << i;
    EXPECT_EQ(S.prime[i], 0u) << i;
    EXPECT_EQ(S.exponent[i], 0u) << i;
    EXPECT_EQ(S.next_prime[i], 0u) << i;
  }
  EXPECT_EQ(S.primepoint.total, stored_pp + (count_steps ? steps : 0));
  EXPECT_EQ(S.primepoint.since_policy, S.primepoint.total % 400000000);
  mpz_clears(ub, n, sigma, q, part, want, num, den, e1, nullptr);
}

class Startup : public AbundiaTest {};

TEST_F(Startup, SlotCountOneLeavesTheEmptyProduct) {
  for (bool count_steps : {true, false}) {
    SCOPED_TRACE(count_steps ? "work unit" : "checkpoint");
    prepare_state();
    load_text("1000\n7\n99\n1\n0\n0\n1200000005\n0\n5\n", count_steps);
    EXPECT_EQ(S.slotptr, 1u);
    const SlotValues v(S);
    EXPECT_EQ(mpz_cmp_ui(v.product[0], 1), 0);
    EXPECT_EQ(mpz_cmp_ui(v.sigma[0], 1), 0);
    EXPECT_EQ(mpz_cmp_ui(v.room[0], 1000), 0);
    EXPECT_EQ(S.next_prime[0], 3u);
    EXPECT_EQ(mpz_sgn(v.factor_bound[0]), 0);
    EXPECT_EQ(S.ordinal[0], 0u);
    EXPECT_EQ(mpz_cmp_ui(S.lowerbound, 7), 0);
    EXPECT_EQ(S.abundance_bound, 99u);
    EXPECT_EQ(S.primepoint.total, 1200000005u);
    EXPECT_EQ(S.primepoint.since_policy, 5u);
    for (unsigned i = 1; i < SLOT_COUNT; ++i) EXPECT_EQ(S.ordinal[i], 0u) << i;
  }
}

// 3 squared: product 9, divisor sum 13, following prime 5, and a factor
// bound whose quotient (18 - 100000000000001) / 5 is negative and is raised
// to 4. The following prime costs one prime step from a work unit and none
// from a checkpoint.
TEST_F(Startup, RebuildsTheSquareOfThree) {
  for (bool count_steps : {true, false}) {
    SCOPED_TRACE(count_steps ? "work unit" : "checkpoint");
    prepare_state();
    load_text("1000\n0\n100000000000000\n2\n0\n0\n41\n0\n5\n1 2 3\n", count_steps);
    EXPECT_EQ(S.slotptr, 2u);
    const SlotValues v(S);
    EXPECT_EQ(mpz_cmp_ui(v.product[1], 9), 0);
    EXPECT_EQ(mpz_cmp_ui(v.sigma[1], 13), 0);
    EXPECT_EQ(mpz_cmp_ui(v.room[1], 111), 0);
    EXPECT_EQ(S.next_prime[1], 5u);
    EXPECT_EQ(mpz_cmp_ui(v.factor_bound[1], 4), 0);
    EXPECT_EQ(S.primepoint.total, count_steps ? 42u : 41u);
    EXPECT_EQ(S.primepoint.since_policy, count_steps ? 42u : 41u);
  }
}

// The last table prime takes its following prime by scanning 86028123,
// 86028125, ...: 17 odd numbers are rejected before 86028157.
TEST_F(Startup, RebuildsTheLastTablePrimeByScanning) {
  for (bool count_steps : {true, false}) {
    SCOPED_TRACE(count_steps ? "work unit" : "checkpoint");
    prepare_state();
    load_text("1000000000000\n0\n100000000000000\n2\n0\n0\n100\n0\n5\n4999999 1 86028121\n", count_steps);
    EXPECT_EQ(S.next_prime[1], 86028157u);
    EXPECT_EQ(mpz_cmp_ui(SlotValues(S).room[1], 1000000000000ULL / 86028121), 0);
    EXPECT_EQ(S.primepoint.total, count_steps ? 117u : 100u);
  }
}

TEST_F(Startup, RemaindersComeFromTheStoredCounters) {
  load_text("1000\n0\n100000000000000\n1\n0\n450000000\n1200000005\n0\n5\n", true);
  EXPECT_EQ(S.workpoint.total, 450000000u);
  EXPECT_EQ(S.workpoint.since_policy, 50000000u);
  EXPECT_EQ(S.primepoint.total, 1200000005u);
  EXPECT_EQ(S.primepoint.since_policy, 5u);

  // A checkpoint's prime steps are not counted again: pp_res is the stored
  // value's remainder whatever the rebuild cost.
  prepare_state();
  load_text("1000\n0\n100000000000000\n3\n0\n0\n1200000005\n0\n5\n1 3 3\n2 1 5\n", false);
  EXPECT_EQ(S.primepoint.total, 1200000005u);
  EXPECT_EQ(S.primepoint.since_policy, 5u);

  // From a work unit the rebuild's steps can carry pp_res to a whole period;
  // start-up leaves it there for the entry policy to reduce.
  prepare_state();
  load_text("1000\n0\n100000000000000\n2\n0\n0\n399999999\n0\n5\n1 2 3\n", true);
  EXPECT_EQ(S.primepoint.total, 400000000u);
  EXPECT_EQ(S.primepoint.since_policy, 400000000u);
}

TEST_F(Startup, RebuildMatchesADirectBigIntegerComputation) {
  struct Case {
    const char *what;
    std::string upper;
    uint64_t abundance_bound;
    std::vector<Slot> slots;
  };
  const uint64_t p389 = true_position(389), p29959 = true_position(29959);
  const Case cases[] = {
      {"resumed start of the small example", "1000", 100000000000000ULL, {{1, 3, 3}, {2, 1, 5}}},
      {"bounds above next_prime - 1", "1000000", 10, {{1, 1, 3}, {2, 1, 5}, {3, 1, 7}, {4, 1, 11}}},
      // 1155 * 389 * 29959 * 128194589, each prime just above the bound of
      // the product before it; the last one a jump beyond the table.
      {"a path of slot jumps",
       "1000000000000000000000000000000",
       10,
       {{1, 1, 3},
        {2, 1, 5},
        {3, 1, 7},
        {4, 1, 11},
        {p389, 1, 389},
        {p29959, 1, 29959},
        {p29959 + 1 + TABLE_PRIME_COUNT, 1, 128194589}}},
      {"the largest abundance bound",
       "1000000",
       18446744073709551614ULL,
       {{1, 1, 3}, {2, 1, 5}, {3, 1, 7}, {4, 1, 11}}},
      {"higher powers",
       "1000000000000000000000",
       1000000,
       {{1, 4, 3}, {2, 2, 5}, {3, 1, 7}, {true_position(13), 1, 13}, {true_position(17), 3, 17}}},
      {"across the end of the table",
       "1000000000000000000000000000000",
       100000000000000ULL,
       {{2, 1, 5}, {3, 1, 7}, {4, 1, 11}, {4999999, 1, 86028121}, {5000000, 1, 86028157}, {5000001, 1, 86028221}}},
      {"the last table prime reached by a jump",
       "1000000000000000000",
       10,
       {{1, 1, 3}, {2, 1, 5}, {3, 1, 7}, {4, 1, 11}, {5000005, 1, 86028121}}},
      {"a prime just below 2^63",
       "85070591730234615865843651857942052863",
       100000000000000ULL,
       {{1, 5, 3}, {2, 3, 5}, {3, 2, 7}, {5, 1, 13}, {5000009, 1, 9223372036854775783ULL}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    for (bool count_steps : {true, false}) {
      SCOPED_TRACE(count_steps ? "work unit" : "checkpoint");
      prepare_state();
      expect_rebuilt(c.upper, c.abundance_bound, c.slots, count_steps);
    }
  }
  // (2310 - 11) / 6 = 383: the bound under 3 * 5 * 7 * 11 with abundance bound 10.
  prepare_state();
  load_text(state_text("1000000", 10, 0, 5, {{1, 1, 3}, {2, 1, 5}, {3, 1, 7}, {4, 1, 11}}), true);
  EXPECT_EQ(mpz_cmp_ui(SlotValues(S).factor_bound[4], 383), 0);
}

// The sector count is the ninth line of the work unit on every start; the
// countdown is the loaded file's, plus 1.
TEST_F(Startup, SectorCountIsTheNinthLineOfTheWorkUnit) {
  struct Case {
    const char *what;
    std::string input;
    std::string checkpoint;  // empty: none
    uint32_t inp_sec_num;
    uint64_t sec_num;
    const char *upper;
    uint64_t primepoint;
  };
  const Case cases[] = {
      {"fresh start", "1000\n0\n100000000000000\n2\n0\n0\n41\n0\n5\n1 2 3\n", "", 5, 6, "1000", 42},
      {"fresh start with a countdown of 0", "1000\n0\n100000000000000\n1\n0\n0\n0\n0\n0\n", "", 0, 1, "1000", 0},
      {"resume from a checkpoint", "1000\n0\n100000000000000\n1\n0\n0\n0\n0\n5\n",
       "1000\n0\n100000000000000\n2\n0\n0\n77\n0\n3\n1 2 3\n", 5, 4, "1000", 77},
      // all values on the first line: the ninth line is still what counts
      {"values separated by blanks", "1000 0 100000000000000 2 0 0 41 0 5 1 2 3\n\n\n\n\n\n\nx y z\n7\n", "", 7, 6,
       "1000", 42},
      {"values separated by blanks, with a checkpoint", "1000 0 100000000000000 1 0 0 0 0 5\n\n\n\n\n\n\n\n9\n",
       "1000 0 100000000000000 2 0 0 77 0 3 1 2 3", 9, 4, "1000", 77},
      // a result fed back as the next work unit, its completion mark and all
      {"a result as work unit", "1000\n0\n100000000000000\n1\n1\n9\n146\n2\n6\nt\n", "", 6, 7, "1000", 146},
      {"a result with findings as work unit",
       "1000\n0\n100000000000000\n3\n1\n9\n146\n2\n6\n1 3 3\n2 1 5\n945 is WEIRD ODD!!!\n\n", "", 6, 7, "1000", 148},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    prepare_state();
    std::remove("ckpt.txt");
    write_file("inp.txt", c.input);
    if (!c.checkpoint.empty()) write_file("ckpt.txt", c.checkpoint);
    testing::internal::CaptureStderr();
    const bool ok = run_init();
    // A resume says so in one line for the operator; a fresh start says nothing.
    const std::string said = testing::internal::GetCapturedStderr();
    if (c.checkpoint.empty())
      EXPECT_EQ(said, "");
    else
      EXPECT_EQ(said.rfind("resuming from ckpt.txt: ", 0), 0u) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), c.checkpoint.empty() ? 0 : 1);
    if (!ok) continue;
    EXPECT_EQ(S.inp_sec_num, c.inp_sec_num);
    EXPECT_EQ(S.sec_num, c.sec_num);
    EXPECT_EQ(str(S.upperbound), c.upper);
    EXPECT_EQ(S.primepoint.total, c.primepoint);
    EXPECT_EQ(file_exists("ckpt.txt"), !c.checkpoint.empty());
    EXPECT_FALSE(file_exists("ckpt.txt.bad"));
  }
}

// On a grid host "inp.txt" is a link file naming the real input; both reads
// follow it.
TEST_F(Startup, FollowsTheLinkOfTheLogicalInputName) {
  ASSERT_EQ(mkdir("wu", 0755), 0);
  write_file("wu/input_0", "1234\n0\n100000000000000\n2\n0\n0\n0\n0\n8\n1 2 3\n");
  write_file("inp.txt", "<soft_link>wu/input_0</soft_link>\n");
  ASSERT_TRUE(run_init());
  EXPECT_EQ(str(S.upperbound), "1234");
  EXPECT_EQ(S.inp_sec_num, 8u);
  EXPECT_EQ(S.sec_num, 9u);
  EXPECT_EQ(S.prime[1], 3u);
}

// A work unit that fails its check ends the run inside start-up: one line
// on standard error naming the file and the line, status ERR_BAD_FORMAT,
// nothing written, nothing loaded, nothing walked. It is read and checked on
// every start, so it ends the run even beside a good checkpoint.
TEST_F(Startup, BadWorkUnitEndsTheRunBeforeAnyWalk) {
  const std::string checkpoint = "1000\n0\n100000000000000\n1\n0\n0\n0\n0\n5\n";
  struct Case {
    const char *what;
    std::string text;
    unsigned line;
    bool with_checkpoint = false;
  };
  const Case cases[] = {
      {"empty", "", 1},
      {"cut short after six lines", "1000\n0\n100000000000000\n3\n0\n0\n", 7},
      {"letters in a number", "1000\n0\n1e14\n1\n0\n0\n0\n0\n5\n", 3},
      {"slot count 200", "1000\n0\n100000000000000\n200\n0\n0\n0\n0\n5\n", 4},
      {"wrong position", "1000\n0\n100000000000000\n3\n0\n0\n0\n0\n5\n1 3 3\n3 1 5\n", 11},
      {"composite above the table",
       "100000000000000000000\n0\n100000000000000\n3\n0\n0\n0\n0\n5\n1 1 3\n5000001 1 86028127\n", 11},
      {"product above the upper bound", "100\n0\n100000000000000\n3\n0\n0\n0\n0\n5\n1 3 3\n2 1 5\n", 11},
      // abundance bound + 1 would wrap to 0 in the factor bound
      {"abundance bound 2^64 - 1", "1000\n0\n18446744073709551615\n1\n0\n0\n0\n0\n5\n", 3},
      {"sector count 2^32", "1000\n0\n100000000000000\n1\n0\n0\n0\n0\n4294967296\n", 9},
      {"sector count 2^32 beside a checkpoint", "1000\n0\n100000000000000\n1\n0\n0\n0\n0\n4294967296\n", 9, true},
      {"slot count 200 beside a checkpoint", "1000\n0\n100000000000000\n200\n0\n0\n0\n0\n5\n", 4, true},
  };
  ASSERT_EQ(ERR_BAD_FORMAT, -126);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    prepare_state();
    client_double::reset();
    std::remove("ckpt.txt");
    write_file("inp.txt", c.text);
    if (c.with_checkpoint) write_file("ckpt.txt", checkpoint);
    testing::internal::CaptureStderr();
    const int status = run_entry_sequence();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, ERR_BAD_FORMAT);
    const std::string prefix = "inp.txt: line " + std::to_string(c.line) + ": ";
    EXPECT_EQ(err.substr(0, prefix.size()), prefix) << err;
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    std::vector<std::string> entries = dir_entries();
    std::sort(entries.begin(), entries.end());
    const std::vector<std::string> want =
        c.with_checkpoint ? std::vector<std::string>{"ckpt.txt", "inp.txt"} : std::vector<std::string>{"inp.txt"};
    EXPECT_EQ(entries, want);
    if (c.with_checkpoint) {
      EXPECT_EQ(read_file("ckpt.txt"), checkpoint);
    }
    EXPECT_EQ(S.slotptr, 1u);
    EXPECT_EQ(mpz_sgn(S.upperbound), 0);
    EXPECT_EQ(S.p_cnt, 0u);
    EXPECT_EQ(S.primepoint.total, 0u);
    EXPECT_EQ(S.workpoint.total, 0u);
    EXPECT_EQ(client_double::fraction_reports, 0);
    EXPECT_EQ(client_double::checkpoint_questions, 0);
  }
}

// A work unit that resolves but cannot be opened ends the run with
// ERR_FOPEN, also when a good checkpoint is present: its sector count is
// read on every start.
TEST_F(Startup, UnopenableWorkUnitEndsTheRunWithErrFopen) {
  const std::string checkpoint = "1000\n0\n100000000000000\n1\n0\n0\n0\n0\n5\n";
  struct Case {
    const char *what;
    std::string link;  // content of inp.txt, or empty for no inp.txt
    bool with_checkpoint;
  };
  const Case cases[] = {
      {"no input file", "", false},
      {"link to a missing file", "<soft_link>gone/input_0</soft_link>\n", false},
      {"no input file beside a checkpoint", "", true},
  };
  ASSERT_EQ(ERR_FOPEN, -108);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    prepare_state();
    client_double::reset();
    std::remove("inp.txt");
    std::remove("ckpt.txt");
    if (!c.link.empty()) write_file("inp.txt", c.link);
    if (c.with_checkpoint) write_file("ckpt.txt", checkpoint);
    const std::set<std::string> before = [] {
      auto v = dir_entries();
      return std::set<std::string>(v.begin(), v.end());
    }();
    testing::internal::CaptureStderr();
    const int status = run_entry_sequence();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, ERR_FOPEN);
    EXPECT_NE(err.find("inp.txt"), std::string::npos) << err;
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    const auto after = dir_entries();
    EXPECT_EQ(std::set<std::string>(after.begin(), after.end()), before);
    if (c.with_checkpoint) {
      EXPECT_EQ(read_file("ckpt.txt"), checkpoint);
    }
    EXPECT_EQ(mpz_sgn(S.upperbound), 0);
    EXPECT_EQ(client_double::fraction_reports, 0);
  }
}

// A checkpoint that fails its check is set aside as "ckpt.txt.bad" (any
// earlier one replaced) with one line on standard error, and the state comes
// from the work unit as on a fresh start.
TEST_F(Startup, BadCheckpointIsSetAsideAndTheWorkUnitLoaded) {
  const std::string input = "1000\n0\n100000000000000\n2\n0\n0\n41\n0\n5\n1 2 3\n";
  struct Case {
    const char *what;
    std::string text;
    unsigned line;
  };
  const Case cases[] = {
      {"empty (cut off before its first write)", "", 1},
      {"cut short after six lines", "2000\n0\n100000000000000\n3\n0\n0\n", 7},
      {"letters in a slot line", "2000\n0\n100000000000000\n3\n0\n0\n0\n0\n5\n1 3 3\n2 l 5\n", 11},
      {"countdown 0", "2000\n0\n100000000000000\n3\n0\n0\n0\n0\n0\n1 3 3\n2 1 5\n", 9},
      {"non-increasing primes", "2000\n0\n100000000000000\n3\n0\n0\n0\n0\n5\n2 1 5\n1 3 3\n", 11},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    prepare_state();
    write_file("inp.txt", input);
    write_file("ckpt.txt", c.text);
    write_file("ckpt.txt.bad", "an older damaged checkpoint\n");
    testing::internal::CaptureStderr();
    const bool ok = run_init();
    const std::string err = testing::internal::GetCapturedStderr();
    if (!ok) continue;
    const std::string prefix = "ckpt.txt: line " + std::to_string(c.line) + ": ";
    EXPECT_EQ(err.substr(0, prefix.size()), prefix) << err;
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    EXPECT_FALSE(file_exists("ckpt.txt"));
    EXPECT_EQ(read_file("ckpt.txt.bad"), c.text);
    EXPECT_EQ(str(S.upperbound), "1000");
    EXPECT_EQ(S.slotptr, 2u);
    EXPECT_EQ(S.primepoint.total, 42u);  // the work unit's steps are counted
    EXPECT_EQ(S.sec_num, 6u);
    EXPECT_EQ(S.inp_sec_num, 5u);
  }
}

// After a checkpoint is set aside the run is exactly a fresh run of the work
// unit: the ten result lines of the small example. Had the second file been
// taken as a checkpoint, the run would resume at 945 with a countdown of 1.
TEST_F(Startup, RunWithASetAsideCheckpointEqualsAFreshRun) {
  const std::string input = "1000\n0\n100000000000000\n1\n0\n0\n0\n0\n5\n";
  const std::string checkpoints[] = {
      "1000\n0\n100000000000000\n3\n0\n0\n",
      "1000\n0\n100000000000000\n3\n0\n0\n0\n0\n0\n1 3 3\n2 1 5\n",
  };
  for (const auto &ckpt : checkpoints) {
    SCOPED_TRACE(ckpt);
    prepare_state();
    client_double::reset();
    std::remove("result.txt");
    write_file("inp.txt", input);
    write_file("ckpt.txt", ckpt);
    testing::internal::CaptureStderr();
    const int status = run_entry_sequence();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(err.substr(0, 14), "ckpt.txt: line") << err;
    EXPECT_EQ(read_file("result.txt"), "1000\n0\n100000000000000\n1\n1\n9\n146\n2\n6\nt\n");
    EXPECT_EQ(read_file("ckpt.txt.bad"), ckpt);
    EXPECT_FALSE(file_exists("ckpt.txt"));
  }
}

// A checkpoint whose bounds are not the work unit's belongs to another unit:
// it is set aside like a damaged one, with one line naming the bound, and
// the run is exactly a fresh run of this unit. Had any of them been taken,
// the result would carry its bounds and resume at 945.
TEST_F(Startup, CheckpointOfAnotherUnitIsSetAsideAndTheUnitRunAfresh) {
  const std::string input = "1000\n0\n100000000000000\n1\n0\n0\n0\n0\n5\n";
  struct Case {
    const char *what;
    std::string checkpoint;
  };
  const Case cases[] = {
      {"upper bound", "2000\n0\n100000000000000\n3\n0\n0\n0\n0\n1\n1 3 3\n2 1 5\n"},
      {"lower bound", "1000\n500\n100000000000000\n3\n0\n0\n0\n0\n1\n1 3 3\n2 1 5\n"},
      {"abundance bound", "1000\n0\n99\n3\n0\n0\n0\n0\n1\n1 3 3\n2 1 5\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    prepare_state();
    client_double::reset();
    std::remove("result.txt");
    write_file("inp.txt", input);
    write_file("ckpt.txt", c.checkpoint);
    testing::internal::CaptureStderr();
    const int status = run_entry_sequence();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 0);
    const std::string prefix = std::string("ckpt.txt: ") + c.what + " ";
    EXPECT_EQ(err.substr(0, prefix.size()), prefix) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(read_file("result.txt"), "1000\n0\n100000000000000\n1\n1\n9\n146\n2\n6\nt\n");
    EXPECT_EQ(read_file("ckpt.txt.bad"), c.checkpoint);
    EXPECT_FALSE(file_exists("ckpt.txt"));
  }
}

}  // namespace

namespace {

// A trail that ends inside a line, as a power cut during an append can leave
// it, is cut back to its last whole line before the run appends to it; a
// whole trail is left as it is. The unit of 1000 has no resume point: a run
// writes its unit's line and its end's.
TEST_F(Startup, ATrailEndingInsideALineIsCutBackToItsLastWholeLine) {
  const std::string u = "u 1000 0 100000000000000 1 0 0 0 0 5\n";
  const std::string e = "e 1 1 9 146 2 6\n";
  struct Case {
    const char *name;
    std::string before, after;
  };
  const std::vector<Case> cases{
      {"no trail", "", u + e},
      {"whole lines", u, u + u + e},
      {"a torn line", u + "p 7 12", u + u + e},
      {"zeros", u + std::string(512, '\0'), u + u + e},
      {"nothing whole", "u 10", u + e},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CaseDir dir(c.name);
    write_file("inp.txt", "1000\n0\n100000000000000\n1\n0\n0\n0\n0\n5\n");
    if (!c.before.empty()) write_file("trail.txt", c.before);
    EXPECT_EQ(run_entry_sequence(), 0);
    EXPECT_EQ(read_file("trail.txt"), c.after);
    EXPECT_FALSE(file_exists("trail.txt.tmp"));
  }
}

}  // namespace
