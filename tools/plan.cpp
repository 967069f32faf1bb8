// The work generator: the worker's own walk, run dry from a start state,
// with the worker's sector countdown; at every N-th sector start the state
// there is written as the next work unit, so that the result of unit k (its
// path at its sector stop) is the start of unit k+1.
#include "tools/plan.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sys/stat.h>

#include "platform/durable_file.h"
#include "search/slot_values.h"
#include "search/walk.h"
#include "state/state_file.h"
#include "tools/check.h"
#include "tools/exit_status.h"
#include "tools/result_file.h"

namespace {

constexpr const char *MANIFEST_NAME = "manifest.csv";
constexpr const char *MANIFEST_HEADER = "name,first_path,sectors";

std::string system_error(const std::string &what, int err = errno) { return what + ": " + std::strerror(err); }

// Loads `start` into `s` as the worker loads a work unit.
bool load_for_walk(SearchState &s, const StateRecord &start, std::string &error) {
  prepare_tables();
  load_state(s, start, true);
  // The dry walk skips subtrees on the grounds that the factor bound grows
  // along every path the walk makes; a hand-made path that breaks this could
  // hide sector starts from it.
  if (const unsigned i = first_slot_below_its_bound(s)) {
    error = "slot " + std::to_string(i) + " (prime " + std::to_string(s.prime[i]) +
            ") lies below the bound the walk sets for it: not a state the walk reaches";
    return false;
  }
  return true;
}

// The bounds and path of `s`, counters cleared.
void capture(const SearchState &s, StateRecord &r) {
  r = s;
  r.clear_counters();
  r.sec_num = 0;
}

bool at_path(const SearchState &s, const StateRecord &t) {
  if (s.slotptr != t.slotptr) return false;
  for (uint32_t i = 1; i < s.slotptr; ++i)
    if (s.ordinal[i] != t.ordinal[i] || s.exponent[i] != t.exponent[i] || s.prime[i] != t.prime[i]) return false;
  return true;
}

// Sees the entries of a dry walk.
class Observer {
 public:
  virtual WalkStep entry(SearchState &s, bool sector_start) = 0;

  // Runs the dry walk from `s` with this observer; true when it stopped it.
  bool walk_dry(SearchState &s) {
    const WalkHooks hooks{at_entry, this, nullptr};
    return walk(s, hooks) == WalkStep::Stop;
  }

 protected:
  ~Observer() = default;

 private:
  static WalkStep at_entry(SearchState &s, bool sector_start, void *self) {
    return static_cast<Observer *>(self)->entry(s, sector_start);
  }
};

// Counts sector starts as a worker run does: the countdown starts one above
// the unit's line 9, each sector start takes one, and at 0 the run stops.
class Countdown : public Observer {
 public:
  explicit Countdown(uint64_t sectors) : left_(sectors + 1) {}
  // Called with the walk at the sector start where a run would stop.
  // Returns Stop to end the walk, or Go with the countdown of the run that
  // starts there in `left`.
  virtual WalkStep stop_here(SearchState &s, uint64_t &left) = 0;
  WalkStep entry(SearchState &s, bool sector_start) override {
    if (!sector_start) return WalkStep::Go;
    ++starts_;
    if (--left_ == 0) return stop_here(s, left_);
    return WalkStep::Go;
  }
  uint64_t starts() const { return starts_; }

 private:
  uint64_t left_;
  uint64_t starts_ = 0;
};

// Finds the sector start with a given path (or none: the end of the walk).
class TargetFinder : public Observer {
 public:
  explicit TargetFinder(const StateRecord *target) : target_(target) {}
  WalkStep entry(SearchState &s, bool sector_start) override {
    if (!sector_start) return WalkStep::Go;
    if (target_ != nullptr && at_path(s, *target_)) return WalkStep::Stop;
    ++before_;
    return WalkStep::Go;
  }
  uint64_t before() const { return before_; }

 private:
  const StateRecord *target_;
  uint64_t before_ = 0;
};

struct ManifestTail {
  uint64_t rows = 0;
  std::string last_name;
  uint64_t last_sectors = 0;
};

bool read_manifest(const std::string &path, ManifestTail &tail, std::string &error) {
  std::ifstream in(path);
  std::string line;
  if (!std::getline(in, line) || line != MANIFEST_HEADER) {
    error = path + ": line 1: not a manifest (expected '" + MANIFEST_HEADER + "')";
    return false;
  }
  while (std::getline(in, line)) {
    ++tail.rows;
    const size_t c1 = line.find(','), c2 = line.rfind(',');
    if (c1 == std::string::npos || c2 == c1) {
      error = path + ": line " + std::to_string(tail.rows + 1) + ": not 'name,first_path,sectors'";
      return false;
    }
    tail.last_name = line.substr(0, c1);
    tail.last_sectors = std::strtoull(line.c_str() + c2 + 1, nullptr, 10);
  }
  if (tail.rows == 0) {
    error = path + ": holds no unit to continue from";
    return false;
  }
  return true;
}

std::string unit_name(const std::string &prefix, uint64_t index) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%06llu", static_cast<unsigned long long>(index));
  return prefix + "_" + digits;
}

// Writes each unit and its manifest line; keeps the progress line.
class UnitWriter : public Countdown {
 public:
  UnitWriter(const PlanRequest &r, uint64_t first_sectors, uint64_t next_index, std::vector<PlannedUnit> &written)
      : Countdown(first_sectors), r_(r), index_(next_index), written_(written), began_(std::time(nullptr)) {}

  bool write_here(const SearchState &s, std::string &error) {
    PlannedUnit u{index_, unit_name(r_.prefix, index_), path_text(s), r_.sectors};
    if (!write_unit_file(s, r_.sectors, r_.out_dir + "/" + u.name, error)) return false;
    const std::string manifest = r_.out_dir + "/" + MANIFEST_NAME;
    const DurableWrite w = write_durably(manifest.c_str(), "ab", [&](FILE *m) {
      if (index_ == 0) std::fprintf(m, "%s\n", MANIFEST_HEADER);
      std::fprintf(m, "%s,%s,%llu\n", u.name.c_str(), u.first_path.c_str(), static_cast<unsigned long long>(u.sectors));
    }, FileAccess::Plain);
    if (!w.ok()) {
      error = system_error("can't append to " + manifest, w.error);
      return false;
    }
    written_.push_back(u);
    ++index_;
    return true;
  }

  WalkStep stop_here(SearchState &s, uint64_t &left) override {
    if (!write_here(s, error_)) return WalkStep::Stop;
    show_progress();
    if (written_.size() >= r_.units) return WalkStep::Stop;
    left = r_.sectors;
    return WalkStep::Go;
  }

  WalkStep entry(SearchState &s, bool sector_start) override {
    if ((++entries_ & 0xffff) == 0) show_progress();
    return Countdown::entry(s, sector_start);
  }

  void end_progress() {
    if (shown_) std::fputc('\n', stderr);
  }

  const std::string &error() const { return error_; }

 private:
  void show_progress() {
    if (!r_.progress) return;
    const std::time_t now = std::time(nullptr);
    if (now - began_ < 3 || now == last_shown_) return;
    last_shown_ = now;
    shown_ = true;
    std::fprintf(stderr, "\rplan: %zu of %llu units written, %llu sector starts, %lds", written_.size(),
                 static_cast<unsigned long long>(r_.units), static_cast<unsigned long long>(starts()),
                 static_cast<long>(now - began_));
    std::fflush(stderr);
  }

  const PlanRequest &r_;
  uint64_t index_;
  std::vector<PlannedUnit> &written_;
  std::time_t began_, last_shown_ = 0;
  uint64_t entries_ = 0;
  bool shown_ = false;
  std::string error_;
};

bool is_file(const std::string &path) {
  struct stat sb;
  return stat(path.c_str(), &sb) == 0 && S_ISREG(sb.st_mode);
}

}  // namespace

bool write_unit_file(const StateRecord &start, uint64_t sectors, const std::string &path, std::string &error) {
  if (sectors > SECTOR_COUNT_LIMIT) {
    error = "can't write " + path + ": " + std::to_string(sectors) + " sectors, more than a work unit can have (" +
            std::to_string(SECTOR_COUNT_LIMIT) + ")";
    return false;
  }
  StateRecord unit = start;
  unit.clear_counters();
  unit.sec_num = sectors;
  const DurableWrite w = replace_durably(path.c_str(), (path + ".tmp").c_str(), [&](FILE *f) { write_state(f, unit); },
                                         FileAccess::Plain);
  if (w.ok()) return true;
  error = system_error("can't write " + path, w.error);
  return false;
}

bool plan_units(const PlanRequest &r, std::vector<PlannedUnit> &written, std::string &error) {
  if (r.sectors == 0 || r.units == 0) {
    error = "the sector count and the unit count must be at least 1";
    return false;
  }
  if (r.sectors > SECTOR_COUNT_LIMIT) {
    error = "the sector count must be at most " + std::to_string(SECTOR_COUNT_LIMIT);
    return false;
  }
  if (mkdir(r.out_dir.c_str(), 0777) != 0 && errno != EEXIST) {
    error = system_error("can't create " + r.out_dir);
    return false;
  }
  const std::string manifest = r.out_dir + "/" + MANIFEST_NAME;
  PlanRequest req = r;
  StateRecord start;
  uint64_t first_sectors = r.sectors;
  uint64_t next_index = 0;
  bool continuing = is_file(manifest);
  if (continuing) {
    ManifestTail tail;
    if (!read_manifest(manifest, tail, error)) return false;
    const size_t us = tail.last_name.rfind('_');
    req.prefix = us == std::string::npos ? tail.last_name : tail.last_name.substr(0, us);
    if (read_unit(r.out_dir + "/" + tail.last_name, start, error) != STATUS_AGREE) return false;
    first_sectors = tail.last_sectors;
    next_index = tail.rows;
  } else {
    if (r.start_file.empty()) {
      error = "no start state given and no plan to continue in " + r.out_dir;
      return false;
    }
    if (read_unit(r.start_file, start, error) != STATUS_AGREE) return false;
  }
  SearchState s;
  if (!load_for_walk(s, start, error)) return false;

  UnitWriter writer(req, first_sectors, next_index, written);
  if (!continuing) {
    // A new plan begins with the start state itself.
    if (!writer.write_here(s, error)) return false;
    if (written.size() >= r.units) return true;
  }
  writer.walk_dry(s);
  writer.end_progress();
  if (!writer.error().empty()) {
    error = writer.error();
    return false;
  }
  return true;
}

bool walk_to(const StateRecord &start, const StateRecord *target, const std::string &unit_file, DryWalkEnd &end,
             std::string &error) {
  SearchState s;
  if (!load_for_walk(s, start, error)) return false;
  TargetFinder finder(target);
  end = DryWalkEnd();
  end.reached = finder.walk_dry(s);
  end.sector_starts = finder.before();
  if (target == nullptr) {
    end.reached = true;
  } else if (!end.reached) {
    error = "the walk from '" + path_text(start) + "' never reaches the sector start at '" + path_text(*target) + "'";
    return false;
  }
  if (unit_file.empty()) return true;
  return write_unit_file(start, end.sector_starts, unit_file, error);
}

bool find_end(const StateRecord &start, uint64_t sectors, StateRecord &end, bool &exhausted, std::string &error) {
  struct EndFinder : Countdown {
    StateRecord &end;
    EndFinder(uint64_t n, StateRecord &e) : Countdown(n), end(e) {}
    WalkStep stop_here(SearchState &s, uint64_t &) override {
      capture(s, end);
      return WalkStep::Stop;
    }
  } finder(sectors, end);
  SearchState s;
  if (!load_for_walk(s, start, error)) return false;
  exhausted = !finder.walk_dry(s);
  return true;
}
