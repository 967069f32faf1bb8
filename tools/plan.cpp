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
#include <unistd.h>

#include "search/walk.h"
#include "tools/check.h"
#include "tools/result_file.h"

namespace {

constexpr const char *MANIFEST_HEADER = "name,first_path,sectors";

std::string system_error(const std::string &what) { return what + ": " + std::strerror(errno); }

// Loads `st` into `s` as the worker loads a work unit.
bool load_for_walk(SearchState &s, const StoredState &st, std::string &error) {
  prepare_tables();
  s.reset();
  load_state(s, st, true);
  s.resume_take_back = false;
  // The dry walk skips subtrees on the grounds that the factor bound grows
  // along every path the walk makes; a hand-made path that breaks this could
  // hide sector starts from it.
  for (uint32_t i = 2; i < s.slotptr; ++i) {
    if (mpz_cmp_ui(s.factor_bound[i - 1], s.prime[i]) > 0) {
      error = "slot " + std::to_string(i) + " (prime " + std::to_string(s.prime[i]) +
              ") lies below the bound the walk sets for it: not a state the walk reaches";
      return false;
    }
  }
  return true;
}

// The bounds and path of `s` as a stored state, counters cleared.
void capture(const SearchState &s, StoredState &st) {
  mpz_set(st.upper, s.upperbound);
  mpz_set(st.lower, s.lowerbound);
  st.excess = s.excess_bound;
  st.slots = s.slotptr;
  st.p_cnt = st.workpoint = st.primepoint = st.checksum = 0;
  st.sec_num = 0;
  for (uint32_t i = 1; i < s.slotptr; ++i) st.slot[i] = StoredSlot{s.position[i], s.exponent[i], s.prime[i]};
}

bool at_path(const SearchState &s, const StoredState &t) {
  if (s.slotptr != t.slots) return false;
  for (uint32_t i = 1; i < s.slotptr; ++i)
    if (s.position[i] != t.slot[i].position || s.exponent[i] != t.slot[i].exponent || s.prime[i] != t.slot[i].prime)
      return false;
  return true;
}

// Writes the bounds and path of `s` as a work unit: the worker's own state
// writer, with the counters cleared and line 9 = sectors.
bool write_current_unit(SearchState &s, uint64_t sectors, const std::string &path, std::string &error) {
  const std::string temp = path + ".tmp";
  FILE *out = std::fopen(temp.c_str(), "wb");
  if (out == nullptr) {
    error = system_error("can't write " + temp);
    return false;
  }
  const uint64_t p_cnt = s.p_cnt, checksum = s.checksum, sec_num = s.sec_num;
  const Tally work = s.work, prime_steps = s.prime_steps;
  s.p_cnt = s.checksum = 0;
  s.work = s.prime_steps = Tally();
  s.sec_num = sectors;
  write_state(out, s);
  s.p_cnt = p_cnt;
  s.checksum = checksum;
  s.sec_num = sec_num;
  s.work = work;
  s.prime_steps = prime_steps;
  bool ok = std::fflush(out) == 0 && !std::ferror(out) && fsync(fileno(out)) == 0;
  ok = std::fclose(out) == 0 && ok;
  if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    error = system_error("can't write " + path);
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

std::string path_of(const SearchState &s) {
  HeldState here;
  capture(s, here.st);
  return path_text(here.st);
}

// Sees the entries of a dry walk.
class Observer {
 public:
  virtual WalkStep entry(SearchState &s, bool sector_start) = 0;

  // Runs the dry walk from `s` with this observer; true when it stopped it.
  bool walk_dry(SearchState &s) {
    const WalkHooks hooks{at_entry, this, nullptr, nullptr};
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
  explicit TargetFinder(const StoredState *target) : target_(target) {}
  WalkStep entry(SearchState &s, bool sector_start) override {
    if (!sector_start) return WalkStep::Go;
    if (target_ != nullptr && at_path(s, *target_)) return WalkStep::Stop;
    ++before_;
    return WalkStep::Go;
  }
  uint64_t before() const { return before_; }

 private:
  const StoredState *target_;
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

  bool write_here(SearchState &s, std::string &error) {
    PlannedUnit u{index_, unit_name(r_.prefix, index_), path_of(s), r_.sectors};
    if (!write_current_unit(s, r_.sectors, r_.out_dir + "/" + u.name, error)) return false;
    FILE *m = std::fopen((r_.out_dir + "/" + MANIFEST_NAME).c_str(), "ab");
    bool ok = m != nullptr;
    if (ok) {
      if (index_ == 0) std::fprintf(m, "%s\n", MANIFEST_HEADER);
      std::fprintf(m, "%s,%s,%llu\n", u.name.c_str(), u.first_path.c_str(), static_cast<unsigned long long>(u.sectors));
      ok = std::fflush(m) == 0 && fsync(fileno(m)) == 0;
      ok = std::fclose(m) == 0 && ok;
    }
    if (!ok) {
      error = system_error("can't append to " + r_.out_dir + "/" + MANIFEST_NAME);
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

bool write_unit_file(const StoredState &st, uint64_t sectors, const std::string &path, std::string &error) {
  SearchState s;
  if (!load_for_walk(s, st, error)) return false;
  return write_current_unit(s, sectors, path, error);
}

bool plan_units(const PlanRequest &r, std::vector<PlannedUnit> &written, std::string &error) {
  if (r.sectors == 0 || r.units == 0) {
    error = "the sector count and the unit count must be at least 1";
    return false;
  }
  if (mkdir(r.out_dir.c_str(), 0777) != 0 && errno != EEXIST) {
    error = system_error("can't create " + r.out_dir);
    return false;
  }
  const std::string manifest = r.out_dir + "/" + MANIFEST_NAME;
  PlanRequest req = r;
  HeldState start;
  uint64_t first_sectors = r.sectors;
  uint64_t next_index = 0;
  bool continuing = is_file(manifest);
  if (continuing) {
    ManifestTail tail;
    if (!read_manifest(manifest, tail, error)) return false;
    const size_t us = tail.last_name.rfind('_');
    req.prefix = us == std::string::npos ? tail.last_name : tail.last_name.substr(0, us);
    const int status = read_unit(r.out_dir + "/" + tail.last_name, start.st, error);
    if (status != 0) return false;
    first_sectors = tail.last_sectors;
    next_index = tail.rows;
  } else {
    if (r.start_file.empty()) {
      error = "no start state given and no plan to continue in " + r.out_dir;
      return false;
    }
    const int status = read_unit(r.start_file, start.st, error);
    if (status != 0) return false;
  }
  SearchState s;
  if (!load_for_walk(s, start.st, error)) return false;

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

bool walk_to(const StoredState &start, const StoredState *target, const std::string &unit_file, DryWalkEnd &end,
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

bool find_end(const StoredState &start, uint64_t sectors, StoredState &end, bool &exhausted, std::string &error) {
  struct EndFinder : Countdown {
    StoredState &end;
    EndFinder(uint64_t n, StoredState &e) : Countdown(n), end(e) {}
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
