// Fuzz target for the state-file reader and the slot rebuild.
//
// Every input is a would-be "inp.txt" and a would-be "ckpt.txt". It must end
// in one of two ways:
//  - refused, with an error "line N: ..." whose N is a line of the input (or
//    the one after its last, for a file that ends too early);
//  - accepted, and then the slots rebuilt from it form a state the walk can
//    start from. That is checked against values computed here independently
//    of the rebuild (prime powers and divisor sums by closed formulas, the
//    following prime by GMP's own prime search), and by writing the rebuilt
//    state out and reading it back.
// The two readings must also agree with each other: a checkpoint differs from
// a work unit only in refusing a sector countdown of 0. Reading the same bytes
// from memory must give what reading the file gives.
//
// A broken invariant aborts with a message on standard error, which libFuzzer
// records as a crash together with the input.
#include <unistd.h>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "primes/prime_table.h"
#include "search/slot_values.h"
#include "state/search_state.h"
#include "state/state_file.h"

const char *const FUZZ_TARGET_NAME = "state reader";

namespace {

SearchState &S = *new SearchState;  // the state the slots are rebuilt into

std::string input_path;    // the fuzzer's bytes, as the application would find them
std::string rewrite_path;  // the rebuilt state written back out

// Scratch for the independent computations; not part of the search state.
mpz_t want_product, want_sigma, power, part, scratch;

void remove_temps() {
  std::remove(input_path.c_str());
  std::remove(rewrite_path.c_str());
}

void write_bytes(const std::string &path, const uint8_t *data, size_t size) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || (size != 0 && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) {
    std::perror(path.c_str());
    std::exit(2);
  }
}

bool read_file_state(const std::string &path, StateKind kind, StateRecord &st, std::string &error) {
  FILE *f = std::fopen(path.c_str(), "r");
  if (f == nullptr) {
    std::perror(path.c_str());
    std::exit(2);
  }
  const bool ok = read_state(f, kind, st, error);
  std::fclose(f);
  return ok;
}

const char *kind_name(StateKind kind) { return kind == StateKind::Input ? "work unit" : "checkpoint"; }

// Lines of the input as a text editor counts them: the line feeds, plus one
// for a last line without a line feed.
uint64_t count_lines(const uint8_t *data, size_t size) {
  uint64_t lines = 0;
  for (size_t k = 0; k < size; ++k) lines += data[k] == '\n';
  if (size > 0 && data[size - 1] != '\n') ++lines;
  return lines;
}

// Line n (1-based) of the input without its line feed; empty past the end.
std::string line_text(const uint8_t *data, size_t size, uint64_t n) {
  size_t k = 0;
  for (uint64_t line = 1; line < n && k < size; ++k)
    if (data[k] == '\n') ++line;
  size_t end = k;
  while (end < size && data[end] != '\n') ++end;
  return std::string(reinterpret_cast<const char *>(data) + k, end - k);
}

bool blank(const std::string &s) {
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\v' && c != '\f') return false;
  return true;
}

void check_refusal(StateKind kind, const std::string &error, const uint8_t *data, size_t size) {
  EXPECT(error.compare(0, 5, "line ") == 0, "%s refused with an error that names no line: '%s'", kind_name(kind),
         error.c_str());
  size_t k = 5;
  uint64_t line = 0;
  while (k < error.size() && error[k] >= '0' && error[k] <= '9' && line < (1ULL << 40))
    line = line * 10 + static_cast<uint64_t>(error[k++] - '0');
  EXPECT(k > 5 && error.compare(k, 2, ": ") == 0 && error.size() > k + 2, "%s refused with a malformed error: '%s'",
         kind_name(kind), error.c_str());
  const uint64_t lines = count_lines(data, size);
  EXPECT(line >= 1 && line <= lines + 1, "%s refused naming line %llu of an input of %llu lines: '%s'", kind_name(kind),
         static_cast<unsigned long long>(line), static_cast<unsigned long long>(lines), error.c_str());

  // The line named must be the one at fault: for a file that ends too early
  // the line it ends on, else a line holding the value complained about,
  // which is quoted when it is malformed.
  const std::string text = line_text(data, size, line);
  if (error.find("(the file ends)") != std::string::npos) {
    uint64_t feeds = 0;
    for (size_t k = 0; k < size; ++k) feeds += data[k] == '\n';
    EXPECT(line == feeds + 1, "%s refused as cut short naming line %llu after %llu line feeds: '%s'", kind_name(kind),
           static_cast<unsigned long long>(line), static_cast<unsigned long long>(feeds), error.c_str());
    return;
  }
  EXPECT(!blank(text), "%s refused naming the blank line %llu: '%s'", kind_name(kind),
         static_cast<unsigned long long>(line), error.c_str());
  const size_t open = error.find('\'');
  const size_t close = error.rfind("' is not ");
  if (open != std::string::npos && close != std::string::npos && close > open) {
    const std::string quoted = error.substr(open + 1, close - open - 1);
    EXPECT(text.find(quoted) != std::string::npos, "%s refused quoting '%s', which is not on line %llu",
           kind_name(kind), quoted.c_str(), static_cast<unsigned long long>(line));
  }
}

bool same_stored(const StateRecord &a, const StateRecord &b) {
  if (mpz_cmp(a.upperbound, b.upperbound) != 0 || mpz_cmp(a.lowerbound, b.lowerbound) != 0 ||
      a.abundance_bound != b.abundance_bound || a.slotptr != b.slotptr || a.p_cnt != b.p_cnt ||
      a.workpoint.total != b.workpoint.total || a.primepoint.total != b.primepoint.total || a.checksum != b.checksum ||
      a.sec_num != b.sec_num)
    return false;
  for (uint32_t i = 1; i < a.slotptr; ++i)
    if (a.ordinal[i] != b.ordinal[i] || a.exponent[i] != b.exponent[i] || a.prime[i] != b.prime[i]) return false;
  return true;
}

// The search state after load_state(S, st, kind == Input), and the slot
// values the walk rebuilds from it, must be the ones the walk would have left
// for the stored slots.
void check_rebuilt(const StateRecord &st, StateKind kind) {
  const char *what = kind_name(kind);
  const SlotValues v(S);
  EXPECT(st.slotptr >= 1 && st.slotptr <= SLOT_COUNT - 1, "%s accepted with slotptr %u", what, st.slotptr);
  EXPECT(S.slotptr == st.slotptr, "%s: slotptr %u after loading %u", what, S.slotptr, st.slotptr);
  EXPECT(mpz_cmp(S.upperbound, st.upperbound) == 0 && mpz_cmp(S.lowerbound, st.lowerbound) == 0,
         "%s: bounds not loaded", what);
  EXPECT(S.abundance_bound == st.abundance_bound && S.abundance_bound != UINT64_MAX && S.p_cnt == st.p_cnt &&
             S.workpoint.total == st.workpoint.total && S.checksum == st.checksum && S.sec_num == st.sec_num,
         "%s: a header value was not loaded as read", what);
  EXPECT(S.workpoint.since_policy == st.workpoint.total % WORK_PERIOD, "%s: wp_res %llu for workpoint %llu", what,
         static_cast<unsigned long long>(S.workpoint.since_policy),
         static_cast<unsigned long long>(st.workpoint.total));
  EXPECT(mpz_cmp(v.room[0], S.upperbound) == 0 && mpz_cmp_ui(v.product[0], 1) == 0 && mpz_cmp_ui(v.sigma[0], 1) == 0 &&
             S.next_prime[0] == 3,
         "%s: slot 0 is not the empty product", what);

  mpz_set_ui(want_product, 1);
  mpz_set_ui(want_sigma, 1);
  uint64_t steps = 0;
  uint64_t previous = 0;
  for (uint32_t i = 1; i < S.slotptr; ++i) {
    const uint64_t p = S.prime[i];
    const uint32_t e = S.exponent[i];
    EXPECT(S.ordinal[i] == st.ordinal[i] && e == st.exponent[i] && p == st.prime[i], "%s: slot %u not loaded as read",
           what, i);
    EXPECT(p > previous && p % 2 == 1, "%s: slot %u prime %llu after %llu", what, i, static_cast<unsigned long long>(p),
           static_cast<unsigned long long>(previous));
    previous = p;
    mpz_set_ui(scratch, p);
    EXPECT(mpz_probab_prime_p(scratch, 30) != 0, "%s: slot %u holds the composite %llu", what, i,
           static_cast<unsigned long long>(p));
    if (p < TABLE_LAST_PRIME) {
      EXPECT(S.ordinal[i] < TABLE_PRIME_COUNT && primes[S.ordinal[i]] == p,
             "%s: slot %u position %llu is not that of %llu", what, i, static_cast<unsigned long long>(S.ordinal[i]),
             static_cast<unsigned long long>(p));
    } else if (p > TABLE_LAST_PRIME) {
      EXPECT(S.ordinal[i] >= TABLE_PRIME_COUNT, "%s: slot %u prime %llu beyond the table at table position %llu", what,
             i, static_cast<unsigned long long>(p), static_cast<unsigned long long>(S.ordinal[i]));
    } else {
      EXPECT(S.ordinal[i] >= TABLE_PRIME_COUNT - 1, "%s: slot %u last table prime at position %llu", what, i,
             static_cast<unsigned long long>(S.ordinal[i]));
    }
    // An accepted product stays below the upper bound (< 2^126), so with
    // p >= 3 no exponent above 80 can be accepted.
    EXPECT(e >= 1 && e <= 80, "%s: slot %u exponent %u accepted", what, i, e);

    // p^e and 1 + p + ... + p^e = (p^(e+1) - 1) / (p - 1).
    mpz_ui_pow_ui(power, p, e);
    mpz_mul(want_product, want_product, power);
    mpz_ui_pow_ui(part, p, e + 1);
    mpz_sub_ui(part, part, 1);
    mpz_divexact_ui(part, part, p - 1);
    mpz_mul(want_sigma, want_sigma, part);
    EXPECT(mpz_cmp(v.product[i], want_product) == 0, "%s: slot %u product wrong", what, i);
    EXPECT(mpz_cmp(v.sigma[i], want_sigma) == 0, "%s: slot %u divisor sum wrong", what, i);
    EXPECT(mpz_cmp(want_product, S.upperbound) <= 0, "%s: slot %u product exceeds the upper bound", what, i);
    mpz_tdiv_q(scratch, S.upperbound, want_product);
    EXPECT(mpz_cmp(v.room[i], scratch) == 0, "%s: slot %u room is not upperbound / product", what, i);

    // The following prime, independent of the table and of the scan.
    mpz_set_ui(scratch, p);
    mpz_nextprime(scratch, scratch);
    EXPECT(mpz_cmp_ui(scratch, S.next_prime[i]) == 0 && S.next_prime[i] > p,
           "%s: slot %u next prime after %llu is %llu", what, i, static_cast<unsigned long long>(p),
           static_cast<unsigned long long>(S.next_prime[i]));
    steps += S.ordinal[i] < TABLE_PRIME_COUNT - 1 ? 1 : (S.next_prime[i] - p - 2) / 2;

    mpz_mul_2exp(scratch, want_product, 1);
    EXPECT(mpz_cmp(scratch, want_sigma) != 0, "%s: slot %u product is perfect", what, i);
    EXPECT(mpz_cmp_ui(v.factor_bound[i], S.next_prime[i] - 1) >= 0, "%s: slot %u factor bound below next prime - 1",
           what, i);
  }
  for (uint32_t i = S.slotptr; i < SLOT_COUNT; ++i)
    EXPECT(S.ordinal[i] == 0 && S.exponent[i] == 0 && S.prime[i] == 0 && S.next_prime[i] == 0,
           "%s: slot %u above slotptr %u was touched", what, i, S.slotptr);

  // Only a fresh start from the work unit keeps the rebuild's prime steps.
  const uint64_t want_pp = kind == StateKind::Input ? st.primepoint.total + steps : st.primepoint.total;
  const uint64_t want_res = st.primepoint.total % PRIME_STEP_PERIOD + (kind == StateKind::Input ? steps : 0);
  EXPECT(S.primepoint.total == want_pp && S.primepoint.since_policy == want_res,
         "%s: primepoint %llu pp_res %llu, expected %llu and %llu", what,
         static_cast<unsigned long long>(S.primepoint.total),
         static_cast<unsigned long long>(S.primepoint.since_policy), static_cast<unsigned long long>(want_pp),
         static_cast<unsigned long long>(want_res));
}

// What the writer makes of the rebuilt state must read back as that state.
void check_round_trip(StateKind kind) {
  FILE *out = std::fopen(rewrite_path.c_str(), "wb");
  if (out == nullptr) {
    std::perror(rewrite_path.c_str());
    std::exit(2);
  }
  write_state(out, S);
  std::fclose(out);
  StateRecord again;
  std::string error;
  EXPECT(read_file_state(rewrite_path, kind, again, error), "%s: the written state is refused: %s", kind_name(kind),
         error.c_str());
  EXPECT(same_stored(again, S), "%s: the written state reads back different", kind_name(kind));
}

// Reads the input as `kind`; on acceptance rebuilds the slots into a fresh
// search state and checks them.
bool read_and_check(StateKind kind, StateRecord &st, std::string &error, const uint8_t *data, size_t size) {
  const bool ok = read_file_state(input_path, kind, st, error);
  StateRecord from_memory;
  std::string memory_error;
  const bool memory_ok =
      read_state(std::string(reinterpret_cast<const char *>(data), size), kind, from_memory, memory_error);
  EXPECT(memory_ok == ok && memory_error == error && (!ok || same_stored(from_memory, st)),
         "%s read from memory differs from the file's reading (%s / %s)", kind_name(kind), memory_error.c_str(),
         error.c_str());
  if (!ok) {
    check_refusal(kind, error, data, size);
    return false;
  }
  load_state(S, st, kind == StateKind::Input);
  check_rebuilt(st, kind);
  check_round_trip(kind);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fill_prime_table();
  mpz_inits(want_product, want_sigma, power, part, scratch, nullptr);
  input_path = make_temp("in");
  rewrite_path = make_temp("out");
  std::atexit(remove_temps);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  write_bytes(input_path, data, size);
  StateRecord as_input, as_checkpoint;
  std::string input_error, checkpoint_error;
  const bool input_ok = read_and_check(StateKind::Input, as_input, input_error, data, size);
  const bool checkpoint_ok = read_and_check(StateKind::Checkpoint, as_checkpoint, checkpoint_error, data, size);

  if (checkpoint_ok) {
    EXPECT(input_ok && same_stored(as_input, as_checkpoint),
           "accepted as a checkpoint but not read the same as a work unit (%s)", input_error.c_str());
  } else if (input_ok) {
    EXPECT(as_input.sec_num == 0, "work unit accepted, checkpoint refused with countdown %llu: %s",
           static_cast<unsigned long long>(as_input.sec_num), checkpoint_error.c_str());
  } else {
    // A checkpoint with a countdown of 0 is refused there, possibly before
    // the fault that refuses the work unit further down.
    EXPECT(input_error == checkpoint_error || checkpoint_error.find("countdown") != std::string::npos,
           "refused differently as a work unit (%s) and a checkpoint (%s)", input_error.c_str(),
           checkpoint_error.c_str());
  }
  return 0;
}
