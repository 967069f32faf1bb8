// Checks of a result against its work unit.
#include "tools/validate/check.h"

#include "state/decimal.h"
#include "state/search_state.h"
#include "state/state_file.h"
#include "tools/common/result_file.h"
#include "tools/common/upload.h"
#include "tools/validate/compare.h"

namespace {

int check_result(const std::string &unit_path, const std::string &result_path, const std::string *findings_path,
                 std::string &message, std::vector<std::string> *findings);

// The most a counter can hold at the end of a run: the work cap is looked
// at only when a counter passes a multiple of its period, so a run may pass
// the cap by up to one period (and what one entry adds before the look)
// before it stops. A unit that starts above the cap stops at its first look.
uint64_t counter_ceiling(uint64_t unit_start, uint64_t period) {
  const uint64_t from = unit_start > WORK_CAP ? unit_start : WORK_CAP;
  return from > UINT64_MAX - 2 * period ? UINT64_MAX : from + 2 * period;
}

}  // namespace

int check_result(const std::string &unit_path, const std::string &result_path, std::string &message) {
  return check_result(unit_path, result_path, nullptr, message, nullptr);
}

int check_upload(const std::string &unit_path, const std::string &result_path, const std::string &findings_path,
                 std::string &message, std::vector<std::string> *findings) {
  return check_result(unit_path, result_path, &findings_path, message, findings);
}

namespace {

int check_result(const std::string &unit_path, const std::string &result_path, const std::string *findings_path,
                 std::string &message, std::vector<std::string> *findings) {
  if (findings != nullptr) findings->clear();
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
                  {6, r.workpoint.total, unit.workpoint.total},
                  {7, r.primepoint.total, unit.primepoint.total},
                  {8, r.checksum, unit.checksum}};
  for (const auto &c : counters) {
    if (c.result < c.unit)
      return invalid(c.line, std::string(HEADER_LINE_NAMES[c.line - 1]) + " " + std::to_string(c.result) +
                                 " is below the work unit's " + std::to_string(c.unit));
  }
  // From above: the work cap stops a run, and every candidate tested adds
  // at least 1 to the divisor work except one with too many divisors, which
  // adds a line of its own to the findings file instead.
  const struct {
    unsigned line;
    uint64_t result, ceiling;
  } ceilings[] = {{6, r.workpoint.total, counter_ceiling(unit.workpoint.total, WORK_PERIOD)},
                  {7, r.primepoint.total, counter_ceiling(unit.primepoint.total, PRIME_STEP_PERIOD)},
                  {5, r.p_cnt, r.workpoint.total - unit.workpoint.total + unit.p_cnt + UPLOAD_LIMIT}};
  for (const auto &c : ceilings) {
    if (c.result > c.ceiling)
      return invalid(c.line, std::string(HEADER_LINE_NAMES[c.line - 1]) + " " + std::to_string(c.result) +
                                 " is above what a run of the work unit can count (" + std::to_string(c.ceiling) + ")");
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
  if (findings_path == nullptr) {
    message = "valid";
    return STATUS_AGREE;
  }

  // The findings: at most the 20 pieces a tail holds, each a candidate of
  // this unit's range; those of the findings file beside it likewise, the
  // tail being its first lines. Each distinct finding is a candidate this
  // run tested.
  std::string why;
  if (result.findings.size() > static_cast<size_t>(FINDINGS_TAIL_PIECES))
    return invalid(tail, std::to_string(result.findings.size()) + " finding lines, more than the " +
                             std::to_string(FINDINGS_TAIL_PIECES) + " a result carries");
  for (const std::string &line : result.findings)
    if (!finding_in_range(line, unit, why)) return invalid(tail, why);
  std::vector<std::string> claimed = result.findings;
  if (!findings_path->empty()) {
    std::vector<std::string> lines;
    if (!read_findings_file(*findings_path, unit, lines, why)) {
      message = why;
      return STATUS_DIFFER;
    }
    if (!tail_of_findings_file(claimed, lines))
      return invalid(tail, "the findings are not the first lines of " + *findings_path);
    claimed = lines;
  }
  claimed = first_occurrences(claimed);
  if (claimed.size() > r.p_cnt - unit.p_cnt)
    return invalid(5, std::to_string(claimed.size()) + " distinct findings, more than the " +
                          std::to_string(r.p_cnt - unit.p_cnt) + " candidates the run tested");
  if (findings != nullptr) *findings = claimed;
  message = "valid";
  return STATUS_AGREE;
}

}  // namespace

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
