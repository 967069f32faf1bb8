// Fuzz target for the operator's reader of result files.
//
// Every input is a would-be result as a host uploads it. It must end in one
// of two ways:
//  - refused, with an error "line N: ..." whose N is a line of the input or
//    the one after its last;
//  - accepted, and then the parts read from it put back together give the
//    input again: the state lines are the values read, written as the worker
//    writes them, and the tail is the completion mark alone or the findings
//    (each a line the worker writes) with empty lines between.
// A result accepted must also compare as equivalent to itself.
//
// A broken invariant aborts with a message on standard error, which libFuzzer
// records as a crash together with the input.
#include <unistd.h>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "tools/common/result_file.h"
#include "tools/validate/compare.h"

const char *const FUZZ_TARGET_NAME = "result reader";

namespace {

std::string input_path;

void remove_temp() { std::remove(input_path.c_str()); }

uint64_t count_lines(const std::string &s) {
  uint64_t lines = 0;
  for (char c : s) lines += c == '\n';
  if (!s.empty() && s.back() != '\n') ++lines;
  return lines;
}

void check_refusal(const std::string &error, const std::string &input) {
  EXPECT(error.compare(0, 5, "line ") == 0, "refused with an error that names no line: '%s'", error.c_str());
  size_t k = 5;
  uint64_t line = 0;
  while (k < error.size() && error[k] >= '0' && error[k] <= '9' && line < (1ULL << 40))
    line = line * 10 + static_cast<uint64_t>(error[k++] - '0');
  EXPECT(k > 5 && error.compare(k, 2, ": ") == 0, "malformed error: '%s'", error.c_str());
  const uint64_t lines = count_lines(input);
  EXPECT(line >= 1 && line <= lines + 1, "error names line %llu of %llu: '%s'", static_cast<unsigned long long>(line),
         static_cast<unsigned long long>(lines), error.c_str());
}

std::string rendered(const ResultFile &r) {
  const StateRecord &st = r.state;
  char *upper = mpz_get_str(nullptr, 10, st.upperbound);
  char *lower = mpz_get_str(nullptr, 10, st.lowerbound);
  std::string s = std::string(upper) + "\n" + lower + "\n";
  void (*release)(void *, size_t);
  mp_get_memory_functions(nullptr, nullptr, &release);
  release(upper, std::char_traits<char>::length(upper) + 1);
  release(lower, std::char_traits<char>::length(lower) + 1);
  for (uint64_t v : {st.abundance_bound, static_cast<uint64_t>(st.slotptr), st.p_cnt, st.workpoint.total,
                     st.primepoint.total, st.checksum, st.sec_num})
    s += std::to_string(v) + "\n";
  for (uint32_t i = 1; i < st.slotptr; ++i)
    s +=
        std::to_string(st.ordinal[i]) + " " + std::to_string(st.exponent[i]) + " " + std::to_string(st.prime[i]) + "\n";
  return s;
}

void check_acceptance(const ResultFile &r, const std::string &input) {
  const std::string state = rendered(r);
  EXPECT(input.compare(0, state.size(), state) == 0, "the values read do not write back as the input's state lines");
  EXPECT(r.state_lines.size() == 8 + r.state.slotptr, "%zu state lines for %u slots", r.state_lines.size(),
         r.state.slotptr);
  const std::string tail = input.substr(state.size());
  if (r.mark != 0) {
    EXPECT(tail == std::string(1, r.mark) + "\n", "mark '%c' read from a longer tail", r.mark);
    EXPECT(r.findings.empty(), "a mark and findings");
    return;
  }
  std::string findings;
  size_t start = 0, k = 0;
  while (start < tail.size()) {
    const size_t end = tail.find('\n', start);
    EXPECT(end != std::string::npos, "accepted a tail without its last line feed");
    const std::string line = tail.substr(start, end - start);
    if (!line.empty()) {
      EXPECT(k < r.findings.size() && r.findings[k] == line, "finding %zu not read as '%s'", k, line.c_str());
      EXPECT(is_finding_line(line), "accepted the finding '%s'", line.c_str());
      ++k;
    }
    start = end + 1;
  }
  EXPECT(k == r.findings.size(), "%zu findings read from %zu lines", r.findings.size(), k);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  prepare_tables();
  input_path = make_temp("result");
  std::atexit(remove_temp);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string input(reinterpret_cast<const char *>(data), size);
  ResultFile r;
  std::string error;
  if (!parse_result(input, r, error)) {
    check_refusal(error, input);
    return 0;
  }
  check_acceptance(r, input);
  FILE *f = std::fopen(input_path.c_str(), "wb");
  if (f == nullptr || std::fwrite(input.data(), 1, input.size(), f) != input.size() || std::fclose(f) != 0) {
    std::perror(input_path.c_str());
    std::exit(2);
  }
  std::string message;
  EXPECT(compare_results(input_path, input_path, message) == STATUS_AGREE, "not equivalent to itself: %s",
         message.c_str());
  return 0;
}
