// Fuzz target for the trail's reader.
//
// Every input is a would-be "trail.txt" of one fixed work unit (10^21 from
// the path 3*5*7*11*389*30011, five sectors) whose result holds one fixed end
// state; the seeds are the trail its run writes and copies of it with lines
// written again after restarts. The reader must end in one of two ways:
//  - refused, with an error that names a line of the input ("trail line N:")
//    or the whole trail ("the trail ...");
//  - accepted, and then the input ends with the end's line, holds every point
//    read as it would be written, and the points follow one another as a walk
//    passes them: each past a multiple of a counter's period, none past a cap,
//    so never more than 300; each reads as a checkpoint a run can resume from.
// Reading the same bytes again must give the same answer.
//
// A broken invariant aborts with a message on standard error, which libFuzzer
// records as a crash together with the input.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "primes/prime_table.h"
#include "state/search_state.h"
#include "state/state_file.h"
#include "state/trail.h"

const char *const FUZZ_TARGET_NAME = "trail reader";

namespace {

StateRecord &unit = *new StateRecord;
StateRecord &end = *new StateRecord;

void read_fixed(const char *text, StateRecord &r) {
  std::string error;
  if (!read_state(text, StateKind::Input, r, error)) {
    std::fprintf(stderr, "fixed state refused: %s\n", error.c_str());
    std::exit(2);
  }
}

size_t count_lines(const std::string &text) {
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  if (!text.empty() && text.back() != '\n') ++lines;
  return lines;
}

void check_refusal(const std::string &text, const std::string &error) {
  if (error.compare(0, 10, "the trail ") == 0) return;
  EXPECT(error.compare(0, 11, "trail line ") == 0, "refused with an error that names no line: '%s'", error.c_str());
  size_t k = 11;
  uint64_t line = 0;
  while (k < error.size() && error[k] >= '0' && error[k] <= '9' && line < (1ULL << 40))
    line = line * 10 + static_cast<uint64_t>(error[k++] - '0');
  EXPECT(k > 11 && error.compare(k, 2, ": ") == 0, "refused with a malformed error: '%s'", error.c_str());
  EXPECT(line >= 1 && line <= count_lines(text), "refused naming line %llu of %zu: '%s'",
         static_cast<unsigned long long>(line), count_lines(text), error.c_str());
}

void check_accepted(const std::string &text, const Trail &trail) {
  const std::string end_line = trail_line(TrailTag::End, end);
  EXPECT(text.size() >= end_line.size() && text.compare(text.size() - end_line.size(), end_line.size(), end_line) == 0,
         "accepted a trail that does not end with the end's line");
  EXPECT(text.compare(0, trail_line(TrailTag::Unit, unit).size(), trail_line(TrailTag::Unit, unit)) == 0,
         "accepted a trail that does not start with the unit's line");
  EXPECT(trail.points.size() <= WORK_CAP / WORK_PERIOD + WORK_CAP / PRIME_STEP_PERIOD,
         "accepted %zu points, more than the caps allow", trail.points.size());
  const StateRecord *last = &unit;
  for (const StateRecord &p : trail.points) {
    const std::string line = trail_line(TrailTag::Point, p);
    EXPECT(text.find(line) != std::string::npos, "a point read is not in the trail as written");
    EXPECT(p.workpoint.total / WORK_PERIOD > last->workpoint.total / WORK_PERIOD ||
               p.primepoint.total / PRIME_STEP_PERIOD > last->primepoint.total / PRIME_STEP_PERIOD,
           "a point where no counter passed its period");
    EXPECT(p.workpoint.total >= last->workpoint.total && p.primepoint.total >= last->primepoint.total &&
               p.p_cnt >= last->p_cnt && p.checksum >= last->checksum &&
               p.sec_num <= last->sec_num + (last == &unit ? 1 : 0),
           "a point whose counters run backwards");
    EXPECT(p.workpoint.total <= WORK_CAP && p.primepoint.total <= WORK_CAP, "a point past a cap");
    EXPECT(mpz_cmp(p.upperbound, unit.upperbound) == 0 && mpz_cmp(p.lowerbound, unit.lowerbound) == 0 &&
               p.abundance_bound == unit.abundance_bound,
           "a point with bounds of its own");
    StateRecord again;
    std::string error;
    FILE *f = std::tmpfile();
    write_state(f, p);
    std::rewind(f);
    const bool ok = read_state(f, StateKind::Checkpoint, again, error);
    std::fclose(f);
    EXPECT(ok, "a point that is no checkpoint: %s", error.c_str());
    last = &p;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fill_prime_table();
  read_fixed(
      "1000000000000000000000\n0\n100000000000000\n7\n10596394\n947314943\n27116758\n128959461\n5\n"
      "1 1 3\n2 1 5\n3 1 7\n4 1 11\n76 1 389\n3245 1 30011\n",
      unit);
  read_fixed(
      "1000000000000000000000\n0\n100000000000000\n7\n14486148\n1319704453\n31006561\n175373089\n0\n"
      "1 1 3\n2 1 5\n3 1 7\n4 1 11\n76 1 389\n3250 1 30071\n",
      end);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  Trail trail, again;
  std::string error, error_again;
  const bool ok = read_trail(text, unit, end, trail, error);
  const bool ok_again = read_trail(text, unit, end, again, error_again);
  EXPECT(ok == ok_again && error == error_again && trail.points.size() == again.points.size(),
         "two readings of the same trail differ");
  if (ok)
    check_accepted(text, trail);
  else
    check_refusal(text, error);
  return 0;
}
