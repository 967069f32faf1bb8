// Fuzz target for the whole path an upload takes on the server: the
// validator's check against a fixed work unit, its compare of two results,
// and the assimilator's add to the ledger.
//
// An input is a would-be result A, and after a line "====" a second result
// B to compare it with, or after a line "++++" the findings file F uploaded
// beside it. Every input must end this way:
//  - check of A (with F, if any) ends valid or invalid,
//    never "try again later": every byte is the host's;
//  - a valid A earns at most the findings its tail and findings file hold,
//    each distinct, each an odd number inside the unit's range, no more
//    than the candidates it tested, and compares as equivalent to itself;
//  - compare of A and B gives the same verdict both ways round, and never
//    "try again later";
//  - the ledger takes A (true: the file is there), records findings only
//    for a well-formed A, and its status still reads.
// A broken invariant aborts with a message on standard error, which libFuzzer
// records as a crash together with the input.
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include <gmp.h>

#include "fuzz/fuzz_support.h"
#include "tools/common/exit_status.h"
#include "tools/common/result_file.h"
#include "tools/common/upload.h"
#include "tools/ledger/ledger.h"
#include "tools/validate/check.h"
#include "tools/validate/compare.h"

const char *const FUZZ_TARGET_NAME = "server path";

namespace {

// A work unit of 10^12 from the start of the walk, counters 0, 2 sectors.
const char *const UNIT = "1000000000000\n0\n100000000000000\n1\n0\n0\n0\n0\n2\n";
const std::string RESULT_SPLIT = "\n====\n", FINDINGS_SPLIT = "\n++++\n";
constexpr int LEDGER_INPUTS = 256;  // inputs a ledger in memory takes before a fresh one

std::string unit_path, a_path, b_path;
Ledger *ledger = nullptr;
int ledger_inputs = 0;

void remove_temps() {
  for (const std::string *p : {&unit_path, &a_path, &b_path}) std::remove(p->c_str());
}

void write(const std::string &path, const std::string &bytes) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
    std::perror(path.c_str());
    std::exit(2);
  }
}

void fresh_ledger() {
  delete ledger;
  ledger = new Ledger;
  std::string error;
  if (!ledger->open(":memory:", error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(2);
  }
  ledger_inputs = 0;
}

void check_a(bool b_is_findings) {  // B is then F
  std::string message;
  std::vector<std::string> earned;
  const int status = check_upload(unit_path, a_path, b_is_findings ? b_path : "", message, &earned);
  EXPECT(status == STATUS_AGREE || status == STATUS_DIFFER, "check ended with %d: %s", status, message.c_str());
  EXPECT(message.find('\n') == std::string::npos, "the check's message is not one line: %s", message.c_str());
  if (status != STATUS_AGREE) {
    EXPECT(earned.empty(), "a refused result earned %zu findings", earned.size());
    return;
  }
  UploadedResult uploaded;
  std::string error;
  EXPECT(read_uploaded_result(a_path, uploaded, error) && uploaded.well_formed, "a valid result does not read: %s%s",
         error.c_str(), uploaded.problem.c_str());
  const ResultFile &r = uploaded.parsed;
  StateRecord unit;
  EXPECT(read_unit(unit_path, unit, error), "the unit does not read: %s", error.c_str());
  const std::set<std::string> distinct(earned.begin(), earned.end());
  EXPECT(distinct.size() == earned.size(), "the findings earned repeat a line");
  EXPECT(earned.size() <= r.state.p_cnt - unit.p_cnt, "%zu findings earned, %llu candidates tested", earned.size(),
         static_cast<unsigned long long>(r.state.p_cnt - unit.p_cnt));
  if (!b_is_findings) EXPECT(earned.size() <= 20, "%zu findings earned from the tail alone", earned.size());
  for (const std::string &line : earned) {
    std::string why;
    EXPECT(finding_in_range(line, unit, why), "earned a finding out of place: %s", why.c_str());
  }
  EXPECT(compare_results(a_path, a_path, message) == STATUS_AGREE, "a valid result differs from itself: %s",
         message.c_str());
}

void compare_both_ways() {
  std::string ab, ba;
  const int one = compare_results(a_path, b_path, ab), other = compare_results(b_path, a_path, ba);
  EXPECT(one == STATUS_AGREE || one == STATUS_DIFFER, "compare ended with %d: %s", one, ab.c_str());
  EXPECT(one == other, "compare says %d one way and %d the other: %s / %s", one, other, ab.c_str(), ba.c_str());
}

void add_a() {
  if (ledger == nullptr || ++ledger_inputs > LEDGER_INPUTS) fresh_ledger();
  const std::string unit = "u" + std::to_string(ledger_inputs);
  std::string error;
  UploadedResult a;
  EXPECT(read_uploaded_result(a_path, a, error), "A does not read: %s", error.c_str());
  EXPECT(ledger->add_result(unit, a, ResultSource{"1", "host", 0}, error), "the ledger did not take A: %s",
         error.c_str());
  LedgerStatus status;
  EXPECT(ledger->status(status, error), "the ledger's status does not read: %s", error.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  prepare_tables();
  unit_path = make_temp("unit");
  a_path = make_temp("a");
  b_path = make_temp("b");
  std::atexit(remove_temps);
  write(unit_path, UNIT);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string input(reinterpret_cast<const char *>(data), size);
  size_t split = input.find(RESULT_SPLIT);
  const size_t findings_split = input.find(FINDINGS_SPLIT);
  const bool b_is_findings = findings_split < split;
  if (b_is_findings) split = findings_split;
  const bool with_b = split != std::string::npos;
  write(a_path, with_b ? input.substr(0, split + 1) : input);
  if (with_b) write(b_path, input.substr(split + RESULT_SPLIT.size()));
  check_a(b_is_findings);
  if (with_b && !b_is_findings) compare_both_ways();
  add_a();
  return 0;
}
