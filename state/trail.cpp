// The trail's lines and its checked reader.
#include "state/trail.h"

#include <unordered_set>

#include "state/decimal.h"
#include "state/search_state.h"
#include "state/state_file.h"

namespace {

void put(std::string &line, uint64_t v) {
  line += ' ';
  line += std::to_string(v);
}

void put(std::string &line, const mpz_t v) {
  line += ' ';
  line += mpz_text(v);
}

std::string at(size_t line, const std::string &what) { return "trail line " + std::to_string(line) + ": " + what; }

// The unit's bounds, one to a line: what a state file of the unit starts
// with. Lines other than the unit's take them.
std::string bounds_of(const StateRecord &unit) {
  return mpz_text(unit.upperbound) + '\n' + mpz_text(unit.lowerbound) + '\n' + std::to_string(unit.abundance_bound) +
         '\n';
}

// The values of a line after its tag, one to a line, after `head`: a state
// file for the state reader to check.
std::string as_state_file(const std::string &line, const std::string &head) {
  std::string text = head;
  for (size_t k = 2; k < line.size(); ++k) text += line[k] == ' ' ? '\n' : line[k];
  return text + '\n';
}

// Why `next` cannot follow `prev` in one walk, or empty. The walk's
// counters only grow and its countdown only falls, except that start-up adds
// 1 to the unit's: until the first sector start the countdown stands one
// above the unit's (`from_unit`).
std::string out_of_order(const StateRecord &prev, const StateRecord &next, bool with_paths, bool from_unit) {
  if (next.p_cnt < prev.p_cnt) return "its tested count is below the line before";
  if (next.workpoint.total < prev.workpoint.total) return "its divisor work count is below the line before";
  if (next.primepoint.total < prev.primepoint.total) return "its prime step count is below the line before";
  if (next.checksum < prev.checksum) return "its checksum is below the line before";
  if (next.sec_num > prev.sec_num + (from_unit ? 1 : 0))
    return from_unit ? "its sector countdown is more than one above the unit's"
                     : "its sector countdown is above the line before";
  if (with_paths && compare_paths(next, prev) < 0) return "its path comes before the line before in the walk";
  return "";
}

}  // namespace

std::string trail_line(TrailTag tag, const StateRecord &r) {
  std::string line(1, static_cast<char>(tag));
  if (tag == TrailTag::Unit) {
    put(line, r.upperbound);
    put(line, r.lowerbound);
    put(line, r.abundance_bound);
  }
  put(line, r.slotptr);
  for (uint64_t v : {r.p_cnt, r.workpoint.total, r.primepoint.total, r.checksum, r.sec_num}) put(line, v);
  for (uint32_t i = 1; i < r.slotptr; ++i) {
    put(line, r.ordinal[i]);
    put(line, r.exponent[i]);
    put(line, r.prime[i]);
  }
  return line + '\n';
}

bool read_trail(const std::string &text, const StateRecord &unit, const StateRecord &end, Trail &trail,
                std::string &error) {
  trail.points.clear();
  if (text.size() > TRAIL_BYTE_LIMIT) {
    error = "the trail is " + std::to_string(text.size()) + " bytes, more than " + std::to_string(TRAIL_BYTE_LIMIT);
    return false;
  }
  if (text.empty() || text.back() != '\n') {
    error = "the trail is cut short: it does not end with a whole line";
    return false;
  }
  const std::string unit_line = trail_line(TrailTag::Unit, unit);
  const std::string end_line = trail_line(TrailTag::End, end);
  const std::string bounds = bounds_of(unit);
  std::unordered_set<std::string> seen;
  const StateRecord *last = nullptr;  // the last new state taken: the unit, a point or the end
  bool ended = false;
  size_t number = 0;
  for (size_t from = 0; from < text.size();) {
    const size_t to = text.find('\n', from) + 1;
    const std::string line = text.substr(from, to - from);
    from = to;
    ++number;
    if (line.size() > TRAIL_LINE_LIMIT) {
      error = at(number, "longer than " + std::to_string(TRAIL_LINE_LIMIT) + " bytes");
      return false;
    }
    if (number == 1) {
      if (line != unit_line) {
        error = at(number, "not the line of this work unit");
        return false;
      }
      seen.insert(line);
      last = &unit;
      continue;
    }
    // Written again by a run that walked the same stretch again.
    if (seen.count(line) != 0) continue;
    if (ended) {
      error = at(number, "a new state after the end");
      return false;
    }
    const char tag = line[0];
    if ((tag != 'p' && tag != 'e') || line.size() < 3 || line[1] != ' ') {
      error = at(number, "neither a resume point nor the end, nor a line written before");
      return false;
    }
    StateRecord r;
    std::string why;
    const TrailTag kind = tag == 'p' ? TrailTag::Point : TrailTag::End;
    if (!read_state(as_state_file(line, bounds), kind == TrailTag::Point ? StateKind::Checkpoint : StateKind::Input, r,
                    why)) {
      error = at(number, "not a state a run can resume from (" + why + ")");
      return false;
    }
    if (trail_line(kind, r) != line) {
      error = at(number, "not written as the worker writes its states");
      return false;
    }
    if (kind == TrailTag::End) {
      if (line != end_line) {
        error = at(number, "the end is not the result's state");
        return false;
      }
      // A walk that is exhausted ends on the empty path.
      why = out_of_order(*last, end, end.slotptr > 1, last == &unit);
      if (!why.empty()) {
        error = at(number, why);
        return false;
      }
      ended = true;
      seen.insert(line);
      last = &end;
      continue;
    }
    why = out_of_order(*last, r, true, last == &unit);
    if (why.empty() && r.workpoint.total / WORK_PERIOD == last->workpoint.total / WORK_PERIOD &&
        r.primepoint.total / PRIME_STEP_PERIOD == last->primepoint.total / PRIME_STEP_PERIOD)
      why = "no work counter passed its period since the line before";
    if (why.empty() && (r.workpoint.total > WORK_CAP || r.primepoint.total > WORK_CAP))
      why = "a work counter is past its cap, where the walk stops";
    if (!why.empty()) {
      error = at(number, why);
      return false;
    }
    trail.points.push_back(r);
    seen.insert(line);
    last = &trail.points.back();  // anew: the vector may have moved its records
  }
  if (!ended) {
    error = "the trail is cut short: it has no end line";
    return false;
  }
  return true;
}
