// The work generator: the worker's own walk, run dry from a start state,
// with the worker's sector countdown; at every N-th sector start the state
// there is written as the next work unit, so that the result of unit k (its
// path at its sector stop) is the start of unit k+1.
#include "tools/plan/plan.h"

#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "platform/durable_file.h"
#include "search/slot_values.h"
#include "search/walk.h"
#include "state/state_file.h"
#include "tools/common/result_file.h"
#include "tools/plan/cost_model.h"

namespace {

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

std::string unit_name(const std::string &prefix, uint64_t index) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%06llu", static_cast<unsigned long long>(index));
  return prefix + "_" + digits;
}

// A run stops short once a work counter passes its cap, leaving a gap for the
// operator to plan again, so a unit is cut before a sector that could take
// it there. The estimate of the divisor work (the divisor counts the
// counting walk sums, of which the worker's bounded lists and skips came to
// 0.4 to 1.0 where nothing was sampled) is kept within half the cap, and
// beyond that only while it is precise: up to DIVISOR_CAP_SHARE of the cap
// with DIVISOR_SD_MARGIN standard deviations of its sampling added. Where
// sampling is precise (deep walks, the middle of 10^21: a few tenths of a
// per cent) that lets a unit take 0.78 of the cap; early in a walk, where
// its relative deviation is 0.1 to 0.5 and the worker came to 0.45 to 2.1
// times the estimate, it keeps half. Prime steps, the least exact count,
// are kept within half the cap.
constexpr double DIVISOR_CAP_SHARE = 0.8;
constexpr double DIVISOR_SD_MARGIN = 7;
bool would_pass_work_cap(const WorkEstimate &unit, const WorkEstimate &sector) {
  const double cap = static_cast<double>(WORK_CAP);
  if (unit.prime_steps + sector.prime_steps > cap / 2) return true;
  const double divisors = unit.divisors + sector.divisors;
  if (divisors <= cap / 2) return false;
  const double deviation = std::sqrt(unit.divisors_variance + sector.divisors_variance);
  return divisors + DIVISOR_SD_MARGIN * deviation > DIVISOR_CAP_SHARE * cap;
}

// Cuts the dry walk into units at sector starts and writes each unit, with
// its manifest line, once its last sector is known; keeps the progress line.
class UnitWriter : public Observer {
 public:
  // `skip` sector starts (those of the manifest's last unit) are passed over
  // before the first unit opens at the next one.
  UnitWriter(const PlanRequest &r, uint64_t skip, uint64_t next_index, std::vector<PlannedUnit> &written)
      : r_(r),
        skip_(skip),
        index_(next_index),
        written_(written),
        pricer_(PLAN_ESTIMATE_BUDGET, 0, false),
        began_(std::time(nullptr)) {
    pricer_.take_estimates_from(r.estimates);
  }

  // Opens the first unit of a new plan at the start state, with the stretch
  // before its first sector start.
  void open_at_start(SearchState &s) {
    capture(s, open_);
    open_sectors_ = 0;
    open_estimate_ = r_.estimate ? pricer_.price(open_, 0, open_counts_) : 0;
    is_open_ = true;
  }

  WalkStep entry(SearchState &s, bool sector_start) override {
    if ((++entries_ & 0xffff) == 0) show_progress();
    if (!sector_start) return WalkStep::Go;
    ++starts_;
    if (skip_ > 0 && --skip_ > 0) return WalkStep::Go;
    // A sector is priced once the next sector start shows its extent; the
    // first sector start after the skipped unit opens the next one.
    // The two records trade places rather than being made and copied at
    // every sector start: deep in a 10^28 walk, where a sector is a few
    // hundred candidates, that bookkeeping was a quarter of the plan.
    capture(s, *met_);
    const bool go = !has_pending_ || take_pending(sector_extent(*pending_, met_));
    std::swap(pending_, met_);
    has_pending_ = true;
    return go ? WalkStep::Go : WalkStep::Stop;
  }

  // The walk has ended: its last sector, which holds the rest of the walk,
  // goes into the plan like any other (a unit of its own when the cut rule
  // makes it one, or left to the next call when the plan is full, which
  // plans it alone as this one would have); then the open unit is written.
  bool finish() {
    if (error_.empty() && has_pending_ && written_.size() < r_.units) take_pending(SectorExtent::WalkEnd);
    if (error_.empty() && is_open_ && written_.size() < r_.units) close_open();
    if (shown_) std::fputc('\n', stderr);
    return error_.empty();
  }

  const std::string &error() const { return error_; }

 private:
  // Takes the sector from the sector start met before (pending_), of the
  // given extent, into the plan: into the open unit, or as the first of a
  // new one. False when the walk is to stop: the plan is full, or a unit
  // could not be written.
  bool take_pending(SectorExtent extent) {
    WorkEstimate counts;
    if (is_open_) {
      const double e = r_.estimate ? pricer_.price(*pending_, 1, counts, extent) : 0;
      if (!cut_before(e, counts)) {
        add(e, counts);
        return true;
      }
      if (!close_open()) return false;
      show_progress();
      if (written_.size() >= r_.units) return false;
    }
    pricer_.restart();
    const double first = r_.estimate ? pricer_.price(*pending_, 1, counts, extent) : 0;
    open(*pending_, first, counts);
    return true;
  }

  // Opens a unit at the sector start `at`, with its first sector.
  void open(const StateRecord &at, double estimate, const WorkEstimate &counts) {
    open_ = at;
    open_sectors_ = 0;
    open_estimate_ = 0;
    open_counts_ = WorkEstimate();
    is_open_ = true;
    add(estimate, counts);
  }

  // Adds a sector to the open unit.
  void add(double estimate, const WorkEstimate &counts) {
    ++open_sectors_;
    open_estimate_ += estimate;
    open_counts_ += counts;
    if (open_sectors_ == 1) {
      first_estimate_ = open_estimate_;
      first_passes_cap_ = would_pass_work_cap(WorkEstimate(), open_counts_);
    }
  }

  // Whether the sector starting here, estimated at `e` with `counts`,
  // begins a new unit.
  bool cut_before(double e, const WorkEstimate &counts) const {
    if (open_sectors_ == 0) return false;  // the stretch before the first sector start goes with it
    if (r_.cpu <= 0) return open_sectors_ >= r_.sectors;
    const double small = SMALL_UNIT_SHARE * r_.cpu;
    // A light stretch after a sector that passes the work cap alone goes
    // with that sector: its run stops at the cap whatever follows, and the
    // units that close its gap walk the stretch on their way.
    if (would_pass_work_cap(open_counts_, counts))
      return !(first_passes_cap_ && open_estimate_ - first_estimate_ + e < small);
    // A sector above the target stands alone; otherwise the cut that leaves
    // the unit nearer the target as a ratio: E * (E + e) > target^2. A unit
    // far below the target joins the sector after it instead (the cap lets
    // it here).
    const double unit = RUN_SECONDS + open_estimate_;
    return (e >= r_.cpu || unit * (unit + e) > r_.cpu * r_.cpu) && unit >= small;
  }

  bool close_open() {
    is_open_ = false;
    PlannedUnit u{index_,
                  unit_name(r_.prefix, index_),
                  path_text(open_),
                  open_sectors_ == 0 ? 1 : open_sectors_,
                  r_.estimate ? RUN_SECONDS + open_estimate_ : -1,
                  ""};
    if (!write_unit_file(open_, u.sectors, r_.out_dir + "/" + u.name, u.unit_bytes, error_)) return false;
    if (!append_manifest_row(r_.out_dir + "/" + MANIFEST_NAME, u, error_)) return false;
    if (r_.notes != nullptr && r_.estimate) {
      const uint64_t runs = runs_under_the_cap(open_counts_);
      if (runs > r_.notes->longest_chain) r_.notes->longest_chain = runs, r_.notes->longest_chain_unit = u.name;
    }
    written_.push_back(u);
    ++index_;
    return true;
  }

  void show_progress() {
    if (!r_.progress) return;
    const std::time_t now = std::time(nullptr);
    if (now - began_ < 3 || now == last_shown_) return;
    last_shown_ = now;
    shown_ = true;
    std::fprintf(stderr, "\rplan: %zu of %llu units written, %llu sector starts, %lds", written_.size(),
                 static_cast<unsigned long long>(r_.units), static_cast<unsigned long long>(starts_),
                 static_cast<long>(now - began_));
    std::fflush(stderr);
  }

  const PlanRequest &r_;
  uint64_t skip_;
  uint64_t index_;
  std::vector<PlannedUnit> &written_;
  SectorPricer pricer_;
  StateRecord open_;  // the open unit's start
  StateRecord starts_met_[2];
  StateRecord *pending_ = &starts_met_[0];  // the sector start met last, its sector not yet priced
  StateRecord *met_ = &starts_met_[1];      // the one met now
  bool has_pending_ = false;
  bool is_open_ = false;
  uint64_t open_sectors_ = 0;
  double open_estimate_ = 0;
  WorkEstimate open_counts_;
  // The open unit's first sector (with the stretch before it, in a new
  // plan's first unit): its estimate, and whether it passes the work cap
  // alone.
  double first_estimate_ = 0;
  bool first_passes_cap_ = false;
  std::time_t began_, last_shown_ = 0;
  uint64_t entries_ = 0, starts_ = 0;
  bool shown_ = false;
  std::string error_;
};

}  // namespace

bool write_unit_file(const StateRecord &start, uint64_t sectors, const std::string &path, std::string &bytes,
                     std::string &error) {
  if (sectors > SECTOR_COUNT_LIMIT) {
    error = "can't write " + path + ": " + std::to_string(sectors) + " sectors, more than a work unit can have (" +
            std::to_string(SECTOR_COUNT_LIMIT) + ")";
    return false;
  }
  StateRecord unit = start;
  unit.clear_counters();
  unit.sec_num = sectors;
  char *text = nullptr;
  size_t size = 0;
  FILE *f = open_memstream(&text, &size);
  if (f == nullptr) {
    error = system_error("can't write " + path);
    return false;
  }
  write_state(f, unit);
  const bool written = std::fclose(f) == 0;
  if (written) bytes.assign(text, size);
  std::free(text);
  if (!written) {
    error = system_error("can't write " + path);
    return false;
  }
  return replace_file(path, bytes, error);
}

bool plan_units(const PlanRequest &r, std::vector<PlannedUnit> &written, std::string &error) {
  if ((r.sectors == 0) == (r.cpu <= 0) || r.units == 0 || (r.cpu > 0 && !r.estimate)) {
    error = "give either a sector count or a CPU time per unit (which needs estimates), and a unit count of at least 1";
    return false;
  }
  if (r.sectors > SECTOR_COUNT_LIMIT) {
    error = "the sector count must be at most " + std::to_string(SECTOR_COUNT_LIMIT);
    return false;
  }
  const std::string manifest = r.out_dir + "/" + MANIFEST_NAME;
  PlanRequest req = r;
  StateRecord start;
  uint64_t skip = 0;
  uint64_t next_index = 0;
  const bool continuing = is_file(manifest);
  if (continuing) {
    Manifest m;
    if (!read_manifest(manifest, m, error)) return false;
    if (m.units.empty()) {
      error = manifest + ": holds no unit to continue from";
      return false;
    }
    const PlannedUnit &last = m.units.back();
    const size_t us = last.name.rfind('_');
    req.prefix = us == std::string::npos ? last.name : last.name.substr(0, us);
    if (!read_unit(r.out_dir + "/" + last.name, start, error)) return false;
    skip = last.sectors + 1;
    next_index = m.units.size();
    SearchState check;
    if (!load_for_walk(check, start, error)) return false;
    if (!m.has_estimates && !add_estimate_column(manifest, error)) return false;
  } else {
    if (r.start_file.empty()) {
      error = "no start state given and no plan to continue in " + r.out_dir;
      return false;
    }
    if (!read_unit(r.start_file, start, error)) return false;
    if (mkdir(r.out_dir.c_str(), 0777) != 0 && errno != EEXIST) {
      error = system_error("can't create " + r.out_dir);
      return false;
    }
  }
  SearchState s;
  if (!load_for_walk(s, start, error)) return false;

  UnitWriter writer(req, skip, next_index, written);
  if (!continuing) writer.open_at_start(s);
  writer.walk_dry(s);
  if (!writer.finish()) {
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
  return write_unit_file(start, end.sector_starts, unit_file, end.unit_bytes, error);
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

bool for_each_sector_start(const StateRecord &start, const std::function<bool(const StateRecord &at)> &visit,
                           std::string &error) {
  struct Visitor : Observer {
    const std::function<bool(const StateRecord &)> &visit;
    StateRecord here;
    explicit Visitor(const std::function<bool(const StateRecord &)> &v) : visit(v) {}
    WalkStep entry(SearchState &s, bool sector_start) override {
      if (!sector_start) return WalkStep::Go;
      capture(s, here);
      return visit(here) ? WalkStep::Go : WalkStep::Stop;
    }
  } visitor(visit);
  SearchState s;
  if (!load_for_walk(s, start, error)) return false;
  visitor.walk_dry(s);
  return true;
}
