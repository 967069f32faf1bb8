// Checks of a result against its work unit.
#include "tools/validate/check.h"

#include "state/decimal.h"
#include "state/state_file.h"
#include "tools/common/result_file.h"
#include "tools/validate/compare.h"

int check_result(const std::string &unit_path, const std::string &result_path, std::string &message) {
  StateRecord unit;
  bool unreadable = false;
  if (!read_unit(unit_path, unit, message, &unreadable)) return unreadable ? STATUS_TRANSIENT : STATUS_DIFFER;

  ResultFile result;
  const int result_status = read_result_for_verdict(result_path, result, message);
  if (result_status != STATUS_AGREE) return result_status;
  const StateRecord &r = result.state;
  auto invalid = [&](unsigned line, const std::string &what) {
    message = result_path + ": line " + std::to_string(line) + ": " + what;
    return STATUS_DIFFER;
  };
  auto differs = [&](unsigned line) {
    return invalid(line, std::string(HEADER_LINE_NAMES[line - 1]) + " differs from the work unit's");
  };
  if (mpz_cmp(r.upperbound, unit.upperbound) != 0) return differs(1);
  if (mpz_cmp(r.lowerbound, unit.lowerbound) != 0) return differs(2);
  if (r.abundance_bound != unit.abundance_bound) return differs(3);
  const struct {
    unsigned line;
    uint64_t result, unit;
  } counters[] = {{5, r.p_cnt, unit.p_cnt},
                  {6, r.work.total, unit.work.total},
                  {7, r.prime_steps.total, unit.prime_steps.total},
                  {8, r.checksum, unit.checksum}};
  for (const auto &c : counters) {
    if (c.result < c.unit)
      return invalid(c.line, std::string(HEADER_LINE_NAMES[c.line - 1]) + " " + std::to_string(c.result) +
                                 " is below the work unit's " + std::to_string(c.unit));
  }
  // Start-up adds one to the countdown and only sector starts take from it.
  if (r.sec_num > unit.sec_num + 1)
    return invalid(9, "sector countdown " + std::to_string(r.sec_num) + " is above the work unit's " +
                          std::to_string(unit.sec_num) + " + 1");
  if (r.slotptr > 1 && compare_paths(r, unit) < 0)
    return invalid(10, "the path " + path_text(r) + " comes before the work unit's start " + path_text(unit));
  // A sector stop happens at the entry of a call at depth 3 or more, so it
  // leaves a path of at least two slots; an exhausted walk leaves none.
  if (r.sec_num == 0 && r.slotptr < 3) return invalid(4, "a sector stop with a path of fewer than two slots");
  const unsigned tail = HEADER_LINES + r.slotptr;
  if (result.mark == 'c' && r.sec_num != 0) return invalid(tail, "mark 'c' with sectors left on line 9");
  if (result.mark == 't' && r.sec_num == 0) return invalid(tail, "mark 't' with no sectors left on line 9");
  message = "valid";
  return STATUS_AGREE;
}

std::string unit_name_of_output(const std::string &path) {
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // From the end: "_I", "_rRANDOM", "_N".
  size_t end = name.size();
  for (int part = 0; part < 3; ++part) {
    const size_t us = name.rfind('_', end - 1);
    if (us == std::string::npos || us == 0) return "";
    const size_t from = us + 1 + (part == 1 ? 1 : 0);
    if (part == 1 && (us + 1 >= end || name[us + 1] != 'r')) return "";
    if (!all_digits(name, from, end)) return "";
    end = us;
  }
  return name.substr(0, end);
}
