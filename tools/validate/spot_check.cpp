// Stretches of a trail re-walked and compared.
#include "tools/validate/spot_check.h"

#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <memory>
#include <random>

#include "search/periods.h"
#include "search/walk.h"
#include "state/run_files.h"
#include "state/search_state.h"
#include "state/state_file.h"
#include "tools/common/exit_status.h"
#include "tools/common/result_file.h"
#include "tools/validate/check.h"
#include "tools/validate/compare.h"
#include "weird/semiperfect.h"

namespace {

struct StretchWalk {
  bool at_point = false;  // stopped where the worker would log a resume point
};

// The worker's entry policy as far as it decides where the walk stops and
// where it logs a point: the sector countdown, then the counters' periods
// and caps. Every entry where a period passed ends the stretch.
WalkStep stretch_entry(SearchState &s, bool sector_start, void *context) {
  StretchWalk &walk = *static_cast<StretchWalk *>(context);
  if (sector_start && count_sector(s) == WalkStep::Stop) return WalkStep::Stop;
  const PeriodLook look = look_at_periods(s);
  if (!look.passed()) return WalkStep::Go;
  walk.at_point = !look.over_cap;
  return WalkStep::Stop;
}

}  // namespace

bool recheck_stretch(const StateRecord &unit, const Trail &trail, const StateRecord &end, size_t k, std::string &why) {
  const bool last = k == trail.points.size();
  const StateRecord &from = k == 0 ? unit : trail.points[k - 1];
  const StateRecord &to = last ? end : trail.points[k];
  const auto s = std::make_unique<SearchState>();
  // The sector count only paces the progress reports; a unit's is its ninth value.
  begin_run(*s, from, k != 0, static_cast<uint32_t>(std::min<uint64_t>(unit.sec_num, SECTOR_COUNT_LIMIT)));
  StretchWalk stretch;
  walk(*s, WalkHooks{stretch_entry, &stretch, check_weird});
  const std::string reached = trail_line(TrailTag::Point, *s), expected = trail_line(TrailTag::Point, to);
  const std::string where = "stretch " + std::to_string(k) + " of " + std::to_string(stretch_count(trail)) + ": ";
  if (stretch.at_point && last) {
    why = where + "the walk passes a resume point the trail does not hold before its end: " + reached;
    return false;
  }
  if (!stretch.at_point && !last) {
    why = where + "the walk ends before the trail's next resume point: " + reached;
    return false;
  }
  if (reached != expected) {
    why = where + "the walk reaches " + reached.substr(0, reached.size() - 1) + " where the trail holds " +
          expected.substr(0, expected.size() - 1);
    return false;
  }
  return true;
}

std::vector<size_t> choose_stretches(size_t stretches, size_t extra, uint64_t seed) {
  std::vector<size_t> chosen;
  if (stretches == 0) return chosen;
  chosen.push_back(0);
  if (stretches > 1) chosen.push_back(stretches - 1);
  // The inner stretches, shuffled by the seed: the first `extra` are taken.
  std::vector<size_t> inner;
  for (size_t k = 1; k + 1 < stretches; ++k) inner.push_back(k);
  std::mt19937_64 random(seed);
  for (size_t i = 0; i < inner.size() && i < extra; ++i) {
    std::uniform_int_distribution<size_t> pick(i, inner.size() - 1);
    std::swap(inner[i], inner[pick(random)]);
    chosen.push_back(inner[i]);
  }
  std::sort(chosen.begin(), chosen.end());
  return chosen;
}

bool spot_check(const StateRecord &unit, const Trail &trail, const StateRecord &end, const std::vector<size_t> &chosen,
                std::string &why) {
  for (size_t k : chosen)
    if (k > trail.points.size() || !recheck_stretch(unit, trail, end, k, why)) {
      if (k > trail.points.size()) why = "stretch " + std::to_string(k) + " is not in the trail";
      return false;
    }
  return true;
}

int spot_check_files(const SpotCheckRequest &request, std::string &message, SpotCheckCount *count) {
  // The same gate as the validator's check: a result accepted on its own
  // must earn its findings as one compared with another does.
  const int checked = check_upload(request.unit_path, request.result_path, request.findings_path, message, nullptr);
  if (checked != STATUS_AGREE) return checked;
  StateRecord unit;
  bool unreadable = false;
  if (!read_unit(request.unit_path, unit, message, &unreadable)) return unreadable ? STATUS_TRANSIENT : STATUS_DIFFER;
  ResultFile result;
  const int read = read_result_for_verdict(request.result_path, result, message);
  if (read != STATUS_AGREE) return read;
  std::string text, error;
  // An optional upload that is not there will not come later.
  if (access(request.trail_path.c_str(), F_OK) != 0 && errno == ENOENT) {
    message = request.trail_path + ": no trail";
    return STATUS_DIFFER;
  }
  if (!read_file(request.trail_path, text, error, TRAIL_BYTE_LIMIT)) {
    message = request.trail_path + ": can't read: " + error;
    return STATUS_TRANSIENT;
  }
  Trail trail;
  if (!read_trail(text, unit, result.state, trail, error)) {
    message = request.trail_path + ": " + error;
    return STATUS_DIFFER;
  }
  const size_t stretches = stretch_count(trail);
  const std::vector<size_t> chosen = choose_stretches(stretches, request.all ? stretches : request.extra, request.seed);
  if (count != nullptr) count->of = static_cast<long long>(stretches), count->walked = chosen.size();
  if (!spot_check(unit, trail, result.state, chosen, error)) {
    message = request.trail_path + ": " + error;
    return STATUS_DIFFER;
  }
  // The findings the re-walk met, in the working directory's findings file.
  std::string met;
  if (result.findings.size() < FINDINGS_TAIL_PIECES && read_file(FINDINGS_NAME, met, error)) {
    for (size_t from = 0; from < met.size();) {
      const size_t to = std::min(met.find('\n', from), met.size());
      const std::string line = met.substr(from, to - from);
      from = to + 1;
      if (!line.empty() && std::find(result.findings.begin(), result.findings.end(), line) == result.findings.end()) {
        message = request.result_path + ": the re-walk met the finding '" + line + "', which the result does not hold";
        return STATUS_DIFFER;
      }
    }
  }
  message = "stretches";
  for (size_t k : chosen) message += " " + std::to_string(k);
  message += " of " + std::to_string(stretches) + " agree";
  return STATUS_AGREE;
}
