// Checks of a result against its work unit.
#include "tools/check.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/compare.h"
#include "tools/result_file.h"

namespace {

// True when s[from, to) is one or more decimal digits; an empty range is refused, so a missing
// number never passes.
bool digits(const std::string &s, size_t from, size_t to) {
  if (to <= from) return false;
  for (size_t k = from; k < to; ++k)
    if (s[k] < '0' || s[k] > '9') return false;
  return true;
}

}  // namespace

// Returns 0 with the state in unit; otherwise error says why, and the status separates a file that
// could not be read (STATUS_TRANSIENT) from one that was read but is malformed (STATUS_DIFFER).
int read_unit(const std::string &path, StoredState &unit, std::string &error) {
  prepare_tables();
  FILE *f = std::fopen(path.c_str(), "r");
  if (f == nullptr) {
    error = path + ": can't read: " + std::strerror(errno);
    return STATUS_TRANSIENT;
  }
  std::string why;
  const bool ok = read_state(f, StateKind::Input, unit, why);
  // Asked before fclose, while the stream still exists, and judged before ok: a read cut short by
  // an I/O error can look like a malformed unit, which would wrongly give STATUS_DIFFER.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) {
    error = path + ": can't read: " + std::strerror(EIO);
    return STATUS_TRANSIENT;
  }
  if (!ok) {
    error = path + ": not a work unit: " + why;
    return STATUS_DIFFER;
  }
  return 0;
}

// Compares the two files' states without walking anything again, and stops at the first fault,
// which message then describes with its line in the result file.
int check_result(const std::string &unit_path, const std::string &result_path, std::string &message) {
  HeldState unit_held;
  StoredState &unit = unit_held.st;
  const int unit_status = read_unit(unit_path, unit, message);
  if (unit_status != 0) return unit_status;

  ResultFile result;
  const int result_status = read_result_for_verdict(result_path, result, message);
  if (result_status != STATUS_AGREE) return result_status;
  const StoredState &r = result.state();
  auto invalid = [&](unsigned line, const std::string &what) {
    message = result_path + ": line " + std::to_string(line) + ": " + what;
    return STATUS_DIFFER;
  };
  if (mpz_cmp(r.upper, unit.upper) != 0) return invalid(1, "upper bound differs from the work unit's");
  if (mpz_cmp(r.lower, unit.lower) != 0) return invalid(2, "lower bound differs from the work unit's");
  if (r.excess != unit.excess) return invalid(3, "abundance bound differs from the work unit's");
  const struct {
    unsigned line;
    const char *name;
    uint64_t result, unit;
  } counters[] = {{5, "tested count", r.p_cnt, unit.p_cnt},
                  {6, "divisor work count", r.workpoint, unit.workpoint},
                  {7, "prime step count", r.primepoint, unit.primepoint},
                  {8, "checksum", r.checksum, unit.checksum}};
  // The counts carry on from the unit's own, so equal passes and only less is refused: with 500 in
  // the unit, 499 fails.
  for (const auto &c : counters) {
    if (c.result < c.unit)
      return invalid(c.line, std::string(c.name) + " " + std::to_string(c.result) + " is below the work unit's " +
                                 std::to_string(c.unit));
  }
  // Start-up adds one to the countdown and only sector starts take from it.
  if (r.sec_num > unit.sec_num + 1)
    return invalid(9, "sector countdown " + std::to_string(r.sec_num) + " is above the work unit's " +
                          std::to_string(unit.sec_num) + " + 1");
  // With slots at 1 the path is empty and there is nothing to compare; a path equal to the unit's
  // start passes.
  if (r.slots > 1 && compare_paths(r, unit) < 0)
    return invalid(10, "the path " + path_text(r) + " comes before the work unit's start " + path_text(unit));
  // A sector stop happens at the entry of a call at depth 3 or more, so it
  // leaves a path of at least two slots; an exhausted walk leaves none.
  if (r.sec_num == 0 && r.slots < 3) return invalid(4, "a sector stop with a path of fewer than two slots");
  const unsigned tail = 9 + r.slots - 1 + 1;
  if (result.mark == 'c' && r.sec_num != 0) return invalid(tail, "mark 'c' with sectors left on line 9");
  if (result.mark == 't' && r.sec_num == 0) return invalid(tail, "mark 't' with no sectors left on line 9");
  message = "valid";
  return STATUS_AGREE;
}

// Strips three numeric suffixes from the right, so the unit's name may itself hold underscores:
// "out/a_b_0_r77_1" loses "_1", "_r77" and "_0" and gives "a_b". Any other shape gives an empty
// string.
std::string unit_name_of_output(const std::string &path) {
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // From the end: "_I", "_rRANDOM", "_N".
  size_t end = name.size();
  for (int part = 0; part < 3; ++part) {
    const size_t us = name.rfind('_', end - 1);
    // An underscore at position 0 would leave an empty unit name; refusing it also keeps end above
    // 0 for the next search.
    if (us == std::string::npos || us == 0) return "";
    const size_t from = us + 1 + (part == 1 ? 1 : 0);
    if (part == 1 && (us + 1 >= end || name[us + 1] != 'r')) return "";
    if (!digits(name, from, end)) return "";
    end = us;
  }
  return name.substr(0, end);
}
