// The campaign's set-up: the start state, the ledger and its campaign, the
// campaign's directory and lock, units the plan wrote that the ledger
// missed, the forecast and the first units.
#include "tools/run/campaign.h"

#include <fcntl.h>
#include <ftw.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>

#include "state/decimal.h"
#include "tools/common/exit_status.h"
#include "tools/common/files.h"
#include "tools/common/result_file.h"
#include "tools/plan/forecast.h"
#include "tools/plan/plan.h"

namespace {

constexpr const char *CHAIN = "abundia";           // the units' name prefix, and their chain in the ledger
constexpr double CAMPAIGN_LOCK_WAIT_SECONDS = 10;  // workers of a killed runner are gone long before

// The default cut: units of the forecast's CPU over this many per worker,
// within these bounds (reference CPU seconds). Every unit pays about 20 ms
// of the worker's start-up and 2 to 3 ms of the runner's (its files made
// durable, its ledger transaction), so a unit of less than 2 s would spend
// over 1% of its CPU on being a unit ...
constexpr unsigned UNITS_PER_JOB = 8;
constexpr double MIN_DEFAULT_UNIT_CPU = 2;
constexpr double MAX_DEFAULT_UNIT_CPU = 1800;
// ... unless the walk is too short to give every worker this many units of
// that size: then it is cut into that many, though not below half a second.
constexpr unsigned LEAST_UNITS_PER_JOB = 2;
constexpr double SHORTEST_DEFAULT_UNIT_CPU = 0.5;
// The default cut for a walk forecast at `forecast` CPU seconds on `jobs`
// workers.
double default_unit_cpu(double forecast, unsigned jobs) {
  const double unit = std::min(MAX_DEFAULT_UNIT_CPU, std::max(MIN_DEFAULT_UNIT_CPU, forecast / (UNITS_PER_JOB * jobs)));
  return std::min(unit, std::max(SHORTEST_DEFAULT_UNIT_CPU, forecast / (LEAST_UNITS_PER_JOB * jobs)));
}

int remove_entry(const char *path, const struct stat *, int, FTW *) { return std::remove(path); }

// Removes a directory this run created, with everything in it.
void remove_tree(const std::string &path) { nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS); }

unsigned cores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<unsigned>(n) : 1;
}

// The start of a fresh walk up to `bound`: lower bound 0, the default
// abundance bound, the empty path.
std::string fresh_walk(const std::string &bound) {
  return bound + "\n0\n" + std::to_string(DEFAULT_ABUNDANCE_BOUND) + "\n1\n0\n0\n0\n0\n1\n";
}

// Two states start the same walk: the same bounds and the same path.
bool same_walk(const StateRecord &a, const StateRecord &b) {
  return mpz_cmp(a.upperbound, b.upperbound) == 0 && mpz_cmp(a.lowerbound, b.lowerbound) == 0 &&
         a.abundance_bound == b.abundance_bound && compare_paths(a, b) == 0;
}

}  // namespace

bool Campaign::load_start(std::string &error) {
  if (!r_.to.empty()) {
    ResultFile parsed;
    if (!parse_result(fresh_walk(r_.to), parsed, error)) {
      error = "--to " + r_.to + ": not an upper bound the walk can start from: " + error;
      return false;
    }
    // A fresh walk: the bounds, the empty path, counters 0.
    start_ = parsed.state;
    start_file_ = dir_ + "/start.txt";
    return true;
  }
  start_file_ = r_.start_file;
  return read_unit(r_.start_file, start_, error);
}

bool Campaign::check_campaign(std::string &error) {
  std::vector<LedgerUnit> units;
  if (!ledger_.units(units, error)) return false;
  const std::string manifest = units_dir_ + "/" + MANIFEST_NAME;
  if (units.empty()) {
    if (path_exists(manifest)) {
      error = dir_ + " holds the units of a campaign that the ledger " + r_.ledger +
              " does not know: give that campaign's ledger, or another --dir";
      return false;
    }
    return true;
  }
  const LedgerUnit *first = nullptr;
  for (const LedgerUnit &u : units) {
    if (u.chain != CHAIN) {
      error = "the ledger " + r_.ledger + " holds units of another campaign (" + u.name +
              "): give a ledger of its own to this campaign";
      return false;
    }
    if (u.seq == 0) first = &u;
  }
  ResultFile planned;
  if (first == nullptr || !parse_result(first->start_state, planned, error)) {
    error = "the ledger " + r_.ledger + " holds units of another campaign: give a ledger of its own to this campaign";
    return false;
  }
  if (!same_walk(planned.state, start_)) {
    error = "the ledger " + r_.ledger + " holds another campaign (" + walk_text(planned.state) + "); this one walks " +
            walk_text(start_) + ": give a ledger of its own to this campaign";
    return false;
  }
  if (!path_exists(manifest)) {
    error = "the ledger " + r_.ledger + " holds this campaign, but its plan is not in " + units_dir_ +
            ": give its directory with --dir";
    return false;
  }
  return true;
}

bool Campaign::take_campaign_lock(std::string &error) {
  const std::string path = dir_ + "/lock";
  campaign_lock_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (campaign_lock_ < 0) {
    error = system_error("can't open " + path);
    return false;
  }
  // The workers of a runner that was just killed hold it a moment longer.
  const double until = now_seconds() + CAMPAIGN_LOCK_WAIT_SECONDS;
  while (flock(campaign_lock_, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) {
      error = system_error("can't lock " + path);
      return false;
    }
    if (stop_signal != 0) {
      error = std::string("stopped (") + strsignal(stop_signal) + ") while waiting for the lock of " + dir_;
      return false;
    }
    if (now_seconds() > until) {
      error = "another runner is at work on " + dir_;
      return false;
    }
    pause_briefly();
  }
  return true;
}

// Units that the plan wrote but the ledger does not know (a runner killed
// between the two) are recorded now.
bool Campaign::record_planned_units(std::string &error) {
  const std::string manifest = units_dir_ + "/" + MANIFEST_NAME;
  if (!path_exists(manifest)) return true;
  Manifest plan;
  std::vector<PlannedUnit> missing;
  if (!read_manifest(manifest, plan, error)) return false;
  std::vector<LedgerUnit> units;
  if (!ledger_.units(units, error)) return false;
  std::map<std::string, bool> known;
  for (const LedgerUnit &u : units) known[u.name] = true;
  for (const PlannedUnit &u : plan.units) {
    if (known.count(u.name)) continue;
    missing.push_back(u);
    const std::string file = units_dir_ + "/" + u.name;
    if (!read_file(file, missing.back().unit_bytes, error)) {
      error = file + ": " + error;
      return false;
    }
  }
  return missing.empty() || ledger_.record_units(missing, units_dir_, CHAIN, "", error);
}

// The directories of units already recorded (a runner killed after the
// ledger took the result) are removed.
bool Campaign::clear_recorded_directories(std::string &error) {
  std::vector<LedgerUnit> units;
  if (!ledger_.units(units, error)) return false;
  for (const LedgerUnit &u : units) {
    if (u.state != "done") continue;
    UnitDir dir(work_dir_ + "/" + u.name);
    if (path_exists(dir.path()) && !dir.remove(error)) return false;
  }
  return true;
}

void Campaign::queue_planned_units(const std::vector<LedgerUnit> &units, bool ahead) {
  std::deque<std::string> added;
  for (const LedgerUnit &u : units) {
    if (u.state != "planned" || open_units_.count(u.name)) continue;
    open_units_[u.name] = u;
    added.push_back(u.name);
  }
  queue_.insert(ahead ? queue_.begin() : queue_.end(), added.begin(), added.end());
}

bool Campaign::plan_more(std::string &error) {
  PlanRequest request;
  request.out_dir = units_dir_;
  request.start_file = start_file_;
  request.prefix = CHAIN;
  request.sectors = sectors_;
  request.cpu = unit_cpu_;
  request.units = std::max(4u, 2 * jobs_);
  request.estimates = &estimates_;
  std::vector<PlannedUnit> written;
  const bool planned = plan_units(request, written, error);
  std::string record_error;
  if (!written.empty() && !ledger_.record_units(written, units_dir_, CHAIN, "", record_error)) {
    error = record_error;
    return false;
  }
  if (!planned) return false;
  if (written.size() < request.units) plan_complete_ = true;
  std::vector<LedgerUnit> added;
  for (const PlannedUnit &p : written) {
    LedgerUnit u;
    u.name = p.name;
    u.chain = CHAIN;
    u.seq = static_cast<long long>(p.index);
    u.file = units_dir_ + "/" + p.name;
    u.sectors = static_cast<long long>(p.sectors);
    u.est_cpu_s = p.est_cpu_s;
    u.state = "planned";
    u.start_state = p.unit_bytes;
    added.push_back(u);
  }
  units_planned_ += static_cast<long long>(added.size());
  for (const LedgerUnit &u : added)
    if (u.est_cpu_s > 0) est_planned_ += u.est_cpu_s;
  queue_planned_units(added);
  return true;
}

void Campaign::undo_set_up() {
  if (recorded_ > 0) return;
  if (created_dir_) remove_tree(dir_);
  if (created_ledger_) {
    std::remove(r_.ledger.c_str());
    std::remove((r_.ledger + "-journal").c_str());
  }
}

bool Campaign::set_up(std::string &error) {
  if (!load_start(error)) return false;
  // The worker starts in its unit's directory: its path must not depend on
  // where the runner was started.
  char *worker = realpath(r_.worker.c_str(), nullptr);
  if (worker == nullptr || access(worker, X_OK) != 0) {
    error = system_error("the worker " + r_.worker);
    std::free(worker);
    return false;
  }
  worker_ = worker;
  std::free(worker);
  jobs_ = r_.jobs != 0 ? r_.jobs : cores();
  created_ledger_ = !path_exists(r_.ledger);
  if (!ledger_.open(r_.ledger, error)) return false;
  if (mkdir(dir_.c_str(), 0777) == 0)
    created_dir_ = true;
  else if (errno != EEXIST) {
    error = system_error("can't create " + dir_);
    return false;
  }
  if (!take_campaign_lock(error) || !check_campaign(error)) return false;
  for (const std::string &d : {units_dir_, work_dir_, results_dir_})
    if (mkdir(d.c_str(), 0777) != 0 && errno != EEXIST) {
      error = system_error("can't create " + d);
      return false;
    }
  if (!r_.to.empty() && !path_exists(start_file_) && !replace_file(start_file_, fresh_walk(r_.to), error)) return false;
  if (!record_planned_units(error) || !clear_recorded_directories(error)) return false;

  LedgerStatus status;
  std::vector<LedgerUnit> units;
  if (!ledger_.status(status, error) || !ledger_.units(units, error)) return false;
  const StatusFigures &t = status.total;
  units_planned_ = t.units;
  units_done_ = t.done;
  recorded_before_ = t.units > 0;
  p_cnt_ = t.p_cnt;
  sectors_walked_ = t.sectors_walked;
  // The plan's units done whose run stopped short, their gap still open.
  std::vector<Ledger::Gap> gaps;
  if (!ledger_.find_gaps(gaps, error)) return false;
  std::set<std::string> stopped_short;
  for (const Ledger::Gap &g : gaps)
    if (g.kind == "short") stopped_short.insert(g.unit);
  for (const LedgerUnit &u : units) {
    // The plan's units make the whole; a gap unit prices again a part of
    // the unit whose gap it closes.
    if (u.seq < 0) continue;
    if (u.state == "done") count_walked(u, stopped_short.count(u.name) == 0);
    if (u.est_cpu_s > 0) est_planned_ += u.est_cpu_s;
    // Units planned without estimates (plan --no-estimate) leave the
    // forecast's share short: the share is then the sectors'.
    if (u.est_cpu_s < 0 && u.seq >= 0) all_estimated_ = false;
  }
  queue_planned_units(units);

  // The forecast of the whole walk, made once per campaign and kept in the
  // ledger: the share done is the estimates of the units done over it.
  // Its walk's estimates are kept for the plan, which takes them rather than
  // walk the same sectors again; it estimates within the plan's budget, not
  // the standalone forecast's larger one, as it only sizes and follows the
  // units (the plan estimates the sectors it leaves out).
  forecast_ = status.estimates.forecast_cpu_s;
  walk_sectors_ = static_cast<unsigned long long>(status.estimates.forecast_sectors);
  if (forecast_ <= 0) {
    // The forecast walks the whole range dry, seconds at 10^15 and more
    // beyond: say so, or the runner looks hung before its first line.
    view_.message("abundia-grid run: forecasting the walk of " + walk_text(start_) +
                  " to size its units (once per campaign; the ledger keeps it)");
    Forecast f;
    if (!forecast_walk(start_, f, error, &estimates_, PLAN_ESTIMATE_BUDGET, 0) ||
        !ledger_.record_forecast(CHAIN, path_text(start_), f.sectors, f.est_cpu_s, f.uncertainty_s, error))
      return false;
    forecast_ = f.est_cpu_s;
    walk_sectors_ = f.sectors;
  }
  sectors_ = r_.sectors;
  unit_cpu_ = r_.cpu;
  if (sectors_ == 0 && unit_cpu_ <= 0) unit_cpu_ = default_unit_cpu(forecast_, jobs_);
  // A fresh campaign plans its first units now, so that a plan that cannot
  // be made (a full disk) leaves nothing behind.
  if (units.empty()) {
    view_.message("abundia-grid run: planning the first units");
    if (!plan_more(error)) return false;
  }
  return true;
}
