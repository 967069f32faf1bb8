// The local runner: a campaign's set-up (start state, ledger, directories,
// the campaign's lock), the loop that keeps every core busy with units and
// records what they return, and the campaign's end.
//
// Where things live, under the campaign's directory (LEDGER.run by default):
//   units/          the plan: unit files and manifest.csv, as `plan` writes them
//   work/UNIT/      a unit in progress: inp.txt, init_data.xml, lock, cpu_spent,
//                   and what the worker leaves (ckpt.txt, result.txt, err.txt,
//                   stderr.txt)
//   results/UNIT    each recorded result (and UNIT.err, its findings file)
//   start.txt       the start state of a walk given by --to
//   verify.log      the verifier's line for each finding, decided at the end
//   WEIRD_NUMBER_FOUND  the alert, should a finding be verified weird
//   lock            held by the runner and its workers while they run
//
// Why the runner can be killed at any moment: the ledger is the one record
// of what is done. A whole result is copied to results/ and entered into the
// ledger before its unit's directory is removed (once its worker is gone),
// so a kill between the steps leaves the directory with its whole result,
// which the next run records (the ledger takes a result it already holds as
// no change). A unit's
// directory keeps its checkpoint until the unit is recorded; a result cut
// short is never taken (UnitDir::judge_result). Workers die with the runner
// and hold their unit's lock while they live, so no two ever share a
// directory.
#include "tools/run/run.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <ftw.h>
#include <map>
#include <memory>
#include <sched.h>
#include <set>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "state/decimal.h"
#include "tools/campaign/finding_verification.h"
#include "tools/campaign/gap_units.h"
#include "tools/common/exit_status.h"
#include "tools/common/result_file.h"
#include "tools/ledger/ledger.h"
#include "tools/plan/cost_model.h"
#include "tools/plan/forecast.h"
#include "tools/plan/plan.h"
#include "tools/run/run_progress.h"
#include "tools/run/run_unit_dir.h"
#include "tools/run/run_worker.h"
#include "tools/validate/check.h"
#include "tools/verify/verifier.h"

namespace {

constexpr const char *CHAIN = "abundia";  // the units' name prefix, and their chain in the ledger
constexpr const char *RESULT_ID = "local";              // the ledger's result id for this machine's results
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

// The loop looks at its workers this often; a worker's end wakes it at once.
constexpr long POLL_NANOSECONDS = 250 * 1000 * 1000;
constexpr double CAMPAIGN_LOCK_WAIT_SECONDS = 10;  // workers of a killed runner are gone long before
constexpr const char *VERIFY_LOG_NAME = "verify.log";           // the verifier's line per finding
constexpr const char *ALERT_NAME = "WEIRD_NUMBER_FOUND";        // appended to when one is verified weird
constexpr int BROKEN_RUNS_ALLOWED = 2;             // runs of a unit that end well but leave no whole result

volatile sig_atomic_t stop_signal = 0;
extern "C" void on_stop_signal(int signo) { stop_signal = signo; }
// Only there to end the loop's pause when a worker ends.
extern "C" void on_child_end(int) {}

double now_seconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void pause_briefly() {
  const timespec t{0, POLL_NANOSECONDS};
  nanosleep(&t, nullptr);  // a signal ends it early, which is wanted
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

std::string host_name() {
  char name[256] = "";
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

// The walk a state starts, in words.
std::string walk_text(const StateRecord &st) {
  std::string s = "odd numbers up to " + mpz_text(st.upperbound);
  if (mpz_sgn(st.lowerbound) != 0) s += ", candidates above " + mpz_text(st.lowerbound);
  if (st.slotptr > 1) {
    s += ", from ";
    for (uint32_t i = 1; i < st.slotptr; ++i) {
      if (i > 1) s += "*";
      s += std::to_string(st.prime[i]);
      if (st.exponent[i] > 1) s += "^" + std::to_string(st.exponent[i]);
    }
    s += " on";
  } else {
    s += ", from the start of the walk";
  }
  return s;
}

// The start of a fresh walk up to `bound`: lower bound 0, the default
// abundance bound, the empty path.
std::string fresh_walk(const std::string &bound) {
  return bound + "\n0\n" + std::to_string(DEFAULT_ABUNDANCE_BOUND) + "\n1\n0\n0\n0\n0\n1\n";
}

// Two states start the same walk: the same bounds and the same path.
bool same_walk(const StateRecord &a, const StateRecord &b) {
  return mpz_cmp(a.upperbound, b.upperbound) == 0 && mpz_cmp(a.lowerbound, b.lowerbound) == 0 &&
         a.abundance_bound == b.abundance_bound &&
         compare_paths(a, b) == 0;
}

// The last line of a worker's messages, for a failure report.
std::string last_line_of(const std::string &path) {
  std::string bytes, error;
  if (!read_file(path, bytes, error)) return "";
  while (!bytes.empty() && bytes.back() == '\n') bytes.pop_back();
  const size_t nl = bytes.rfind('\n');
  return nl == std::string::npos ? bytes : bytes.substr(nl + 1);
}

// A unit whose worker is running.
struct Running {
  std::string name;
  std::unique_ptr<UnitDir> dir;
  double cpu_before = 0;      // CPU seconds of the unit's earlier, stopped runs
  bool recorded = false;  // its result was whole and is recorded: the worker only waits out its exit
};

class Campaign {
 public:
  explicit Campaign(const RunRequest &r)
      : r_(r),
        dir_(r.dir.empty() ? r.ledger + ".run" : r.dir),
        units_dir_(dir_ + "/units"),
        work_dir_(dir_ + "/work"),
        results_dir_(dir_ + "/results"),
        view_(stderr, r.live) {}

  int run();

 private:
  bool load_start(std::string &error);
  bool set_up(std::string &error);
  bool check_campaign(std::string &error);
  bool take_campaign_lock(std::string &error);
  bool record_planned_units(std::string &error);
  bool clear_recorded_directories(std::string &error);
  void queue_planned_units(const std::vector<LedgerUnit> &units);
  bool plan_more(std::string &error);
  void undo_set_up();

  void fill_slots();
  unsigned computing() const;
  void start_unit(const std::string &name, bool &busy);
  void watch_results();
  void stop_workers(int signo);
  void collect(const WorkerEnd &end);
  bool record(const std::string &name, UnitDir &dir, double cpu_seconds, std::string &error);
  bool close_gaps(std::string &error);
  // The share done counts a unit of the plan once its range is walked:
  // `walked` when its result, or that of a unit closing its gap, reached
  // the range's end (its countdown used up, or the walk's end).
  void count_walked(const LedgerUnit &u, bool walked);
  void fail(const std::string &what);

  ProgressFigures figures() const;
  int finish();

  const RunRequest &r_;
  const std::string dir_, units_dir_, work_dir_, results_dir_;
  ProgressView view_;
  StateRecord start_;
  std::string start_file_;
  std::string worker_;
  Ledger ledger_;
  unsigned jobs_ = 1;
  unsigned long long sectors_ = 0;       // units cut by sectors ...
  double unit_cpu_ = 0;                  // ... or by estimated CPU seconds
  unsigned long long walk_sectors_ = 0;  // sector starts in the whole walk from the start (the forecast's)
  double forecast_ = 0;                  // the forecast CPU seconds of the whole walk; 0 when unknown
  EstimateStore estimates_;              // the forecast's estimates, for the plan
  int campaign_lock_ = -1;
  bool created_ledger_ = false, created_dir_ = false;

  std::map<std::string, LedgerUnit> open_units_;  // planned and not yet recorded, by name
  std::deque<std::string> queue_;                 // of those, the ones to start, in order
  std::map<pid_t, Running> running_;
  std::map<std::string, int> broken_runs_;
  std::map<std::string, bool> told_busy_;
  bool plan_complete_ = false;
  std::string failure_;
  int stopped_by_ = 0;

  // Figures: the ledger's at the start, then kept up to date here.
  long long units_planned_ = 0, units_done_ = 0, tested_ = 0, sectors_walked_ = 0;
  double est_done_ = 0;     // the estimated CPU seconds of the units whose range is walked ...
  std::map<std::string, double> stopped_short_;  // (those done with a gap left: theirs, by name)
  double est_planned_ = 0;  // ... and of all units planned
  bool all_estimated_ = true;  // every unit of the plan has its estimate
  long long recorded_ = 0;  // results recorded by this run
  bool recorded_before_ = false;  // the ledger held units of this campaign when this run began
  double began_ = 0, cpu_ended_ = 0, share_at_start_ = 0, last_shown_ = 0;
};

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
    error = "the ledger " + r_.ledger + " holds another campaign (" + walk_text(planned.state) +
            "); this one walks " + walk_text(start_) + ": give a ledger of its own to this campaign";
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
  for (const PlannedUnit &u : plan.units)
    if (!known.count(u.name)) missing.push_back(u);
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

void Campaign::queue_planned_units(const std::vector<LedgerUnit> &units) {
  for (const LedgerUnit &u : units) {
    if (u.state != "planned" || open_units_.count(u.name)) continue;
    open_units_[u.name] = u;
    queue_.push_back(u.name);
  }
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
    if (!read_file(u.file, u.start_state, error)) {
      error = u.file + ": can't read: " + error;
      return false;
    }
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
  if (!r_.to.empty() && !path_exists(start_file_) && !replace_file(start_file_, fresh_walk(r_.to), error))
    return false;
  if (!record_planned_units(error) || !clear_recorded_directories(error)) return false;

  LedgerStatus status;
  std::vector<LedgerUnit> units;
  if (!ledger_.status(status, error) || !ledger_.units(units, error)) return false;
  const StatusFigures &t = status.total;
  units_planned_ = t.units;
  units_done_ = t.done;
  recorded_before_ = t.units > 0;
  tested_ = t.tested;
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

unsigned Campaign::computing() const {
  unsigned n = 0;
  for (const auto &r : running_)
    if (!r.second.recorded) ++n;
  return n;
}

// Starts the worker on a unit; or records the whole result an earlier run
// left; or, with `busy`, leaves the unit for later.
void Campaign::start_unit(const std::string &name, bool &busy) {
  const LedgerUnit &u = open_units_.at(name);
  std::string error;
  auto dir = std::make_unique<UnitDir>(work_dir_ + "/" + name);
  if (!dir->lock(busy, error)) {
    if (busy && !told_busy_[name]) {
      told_busy_[name] = true;
      view_.message("waiting for " + name + ": its directory is locked by another process");
    }
    if (!busy) fail(error);
    return;
  }
  if (!dir->prepare(u.start_state, error)) {
    fail(error);
    return;
  }
  const double cpu_before = dir->cpu_spent();
  LeftResult left;
  std::string message;
  if (!dir->judge_result(left, message)) {
    fail(message);
    return;
  }
  if (left == LeftResult::Whole) {
    // Written by a worker that was stopped in the client library's pause
    // before exit, or whose runner was killed before recording it.
    if (!record(name, *dir, cpu_before, error) || !dir->remove(error)) fail(error);
    return;
  }
  if (left == LeftResult::Broken) {
    view_.message(name + ": the result an earlier run left is not whole (" + message + "): the unit runs again");
    if (!dir->set_result_aside(error)) {
      fail(error);
      return;
    }
  }
  pid_t pid;
  if (!start_worker(worker_, dir->path(), {dir->lock_fd(), campaign_lock_}, pid, error)) {
    fail(error);
    return;
  }
  Running &r = running_[pid];
  r.name = name;
  r.dir = std::move(dir);
  r.cpu_before = cpu_before;
}

void Campaign::fill_slots() {
  std::deque<std::string> busy_units;
  while (computing() < jobs_ && failure_.empty()) {
    if (queue_.empty() && !plan_complete_) {
      std::string error;
      if (!plan_more(error)) {
        fail(error);
        break;
      }
    }
    if (queue_.empty()) break;
    const std::string name = queue_.front();
    queue_.pop_front();
    bool busy = false;
    start_unit(name, busy);
    if (busy) busy_units.push_back(name);
  }
  queue_.insert(queue_.begin(), busy_units.begin(), busy_units.end());
}

// A worker whose result is whole has nothing left to do but the client
// library's two-second pause before exit: its result is recorded at once,
// the worker stopped and its core given the next unit. (The result's bytes
// are final once whole; the copy in results/ is made durable here, so a
// failure of the worker's own sync after them changes nothing.)
void Campaign::watch_results() {
  for (auto &entry : running_) {
    Running &r = entry.second;
    if (r.recorded || !path_exists(r.dir->file("result.txt"))) continue;
    LeftResult left;
    std::string message, error;
    if (!r.dir->judge_result(left, message) || left != LeftResult::Whole) continue;
    if (!record(r.name, *r.dir, r.cpu_before + cpu_seconds_so_far(entry.first), error)) {
      fail(error);
      continue;
    }
    r.recorded = true;
    kill(entry.first, SIGTERM);
  }
}

void Campaign::stop_workers(int signo) {
  stopped_by_ = signo;
  view_.message(std::string("stopping (") + strsignal(signo) + "): the units in progress keep their checkpoints");
  for (const auto &r : running_) kill(r.first, SIGTERM);
}

void Campaign::fail(const std::string &what) {
  if (failure_.empty()) {
    failure_ = what;
    view_.message("abundia-grid: " + what);
    if (!running_.empty()) view_.message("abundia-grid: no further units start; the units in progress finish");
  }
}

void Campaign::collect(const WorkerEnd &end) {
  const auto found = running_.find(end.pid);
  if (found == running_.end()) return;
  Running r = std::move(found->second);
  running_.erase(found);
  cpu_ended_ += end.cpu_seconds;
  const double cpu = r.cpu_before + end.cpu_seconds;
  std::string error, message;
  if (r.recorded) {
    if (!r.dir->remove(error)) fail(error);
    return;
  }
  LeftResult left = LeftResult::None;
  if (!r.dir->judge_result(left, message)) {
    fail(message);
    return;
  }
  const bool stopped_here = stopped_by_ != 0 && end.signal == SIGTERM;
  if (left == LeftResult::Whole && (end.exit_status == 0 || stopped_here)) {
    if (!record(r.name, *r.dir, cpu, error) || !r.dir->remove(error)) fail(error);
    return;
  }
  // The unit stays open; its directory keeps its checkpoint and the CPU
  // time spent so far.
  if (!r.dir->keep_cpu_spent(cpu, error)) fail(error);
  if (stopped_here) return;
  if (end.exit_status == 0) {
    // Status 0 and no whole result: the worker left something that is no
    // result of its unit. Its findings are kept; the unit runs again.
    const std::string findings = r.dir->file("err.txt");
    if (path_exists(findings) && !ledger_.add_findings(r.name, findings, ResultSource{RESULT_ID, host_name(), 0}, error))
      fail(error);
    if (++broken_runs_[r.name] > BROKEN_RUNS_ALLOWED) {
      fail(r.name + ": the worker ended well " + std::to_string(BROKEN_RUNS_ALLOWED + 1) +
           " times without a whole result: " + (message.empty() ? "no result.txt" : message));
      return;
    }
    view_.message(r.name + ": " + (message.empty() ? "no result.txt" : message) + ": the unit runs again");
    if (!r.dir->set_result_aside(error)) fail(error);
    queue_.push_front(r.name);
    return;
  }
  std::string last = last_line_of(r.dir->file("stderr.txt"));
  fail(r.name + ": the worker " + describe_worker_end(end) + "; see " + r.dir->file("stderr.txt") +
       (last.empty() ? "" : " (\"" + last + "\")"));
}

// Records the whole result in `dir`: a durable copy in results/, then its
// findings and the result itself in the ledger. The directory stays until
// the caller knows that its worker is gone.
bool Campaign::record(const std::string &name, UnitDir &dir, double cpu_seconds, std::string &error) {
  std::string bytes;
  if (!read_file(dir.file("result.txt"), bytes, error)) {
    error = dir.file("result.txt") + ": can't read: " + error;
    return false;
  }
  ResultFile parsed;
  if (!parse_result(bytes, parsed, error)) return false;
  const ResultSource source{RESULT_ID, host_name(), cpu_seconds};
  const std::string kept = results_dir_ + "/" + name;
  if (!replace_file(kept, bytes, error)) return false;
  const std::string findings = dir.file("err.txt");
  if (path_exists(findings)) {
    std::string found;
    if (!read_file(findings, found, error)) {
      error = findings + ": can't read: " + error;
      return false;
    }
    if (!replace_file(kept + ".err", found, error) || !ledger_.add_findings(name, kept + ".err", source, error))
      return false;
  }
  if (!ledger_.add_result(name, kept, source, error)) return false;

  const LedgerUnit &u = open_units_.at(name);
  ++units_done_;
  ++recorded_;
  tested_ += static_cast<long long>(parsed.state.p_cnt);
  sectors_walked_ += sectors_walked(u.sectors, static_cast<long long>(parsed.state.sec_num));
  count_walked(u, parsed.state.sec_num == 0 || path_text(parsed.state).empty());
  view_.unit_done(name, static_cast<long long>(parsed.state.p_cnt), cpu_seconds, figures());
  for (const std::string &line : parsed.findings) view_.message(name + " reports: " + line);
  open_units_.erase(name);
  return true;
}

// Once every planned unit is done: a unit that stopped short of its range
// (a work counter at its cap) left a gap, which a unit planned by the
// ledger from where it got to closes.
bool Campaign::close_gaps(std::string &error) {
  long long gaps = 0, holes = 0;
  if (!ledger_.open_gaps(gaps, holes, error)) return false;
  if (gaps == 0) return true;
  FILE *sink = std::fopen("/dev/null", "w");
  if (sink == nullptr) {
    error = system_error("can't open /dev/null");
    return false;
  }
  const bool ok = write_gaps(ledger_, sink, units_dir_, error);
  std::fclose(sink);
  std::vector<LedgerUnit> units;
  if (!ok || !ledger_.units(units, error)) return false;
  const size_t before = queue_.size();
  queue_planned_units(units);
  units_planned_ = static_cast<long long>(units.size());
  if (queue_.size() == before) {
    error = "the ledger lists " + std::to_string(gaps) + " gaps that no unit closes (see ledger gaps)";
    return false;
  }
  view_.message(std::to_string(queue_.size() - before) + " units planned to close gaps left by units that stopped short");
  return true;
}

void Campaign::count_walked(const LedgerUnit &u, bool walked) {
  if (u.seq >= 0) {
    if (u.est_cpu_s <= 0) return;
    if (walked)
      est_done_ += u.est_cpu_s;
    else
      stopped_short_[u.name] = u.est_cpu_s;
    return;
  }
  const auto s = stopped_short_.find(u.closes);
  if (!walked || s == stopped_short_.end()) return;
  est_done_ += s->second;
  stopped_short_.erase(s);
}

ProgressFigures Campaign::figures() const {
  ProgressFigures f;
  f.units_done = units_done_;
  f.units_planned = units_planned_;
  f.plan_complete = plan_complete_;
  // Once the whole walk is planned, its units' own estimates are the whole;
  // before, the forecast is.
  const double whole = plan_complete_ && est_planned_ > 0 ? est_planned_ : forecast_;
  if (whole > 0 && all_estimated_)
    f.walk_share = std::min(1.0, est_done_ / whole);
  else if (walk_sectors_ > 0)
    f.walk_share = std::min(1.0, static_cast<double>(sectors_walked_) / static_cast<double>(walk_sectors_));
  else if (plan_complete_ && units_planned_ > 0)
    f.walk_share = static_cast<double>(units_done_) / static_cast<double>(units_planned_);
  f.tested = tested_;
  const double elapsed = now_seconds() - began_;
  double cpu = cpu_ended_;
  for (const auto &r : running_) cpu += cpu_seconds_so_far(r.first);
  f.cpu_rate = elapsed > 0 ? cpu / elapsed : 0;
  // From the share gained in this run; none while it says less than a
  // second but units are left (the walk's last stretch after its last sector
  // start can be long: the share counts sectors, not their cost).
  const double gained = f.walk_share - share_at_start_;
  if (f.walk_share >= 0 && gained > 0 && elapsed > 1) f.seconds_left = elapsed * (1.0 - f.walk_share) / gained;
  if (f.seconds_left >= 0 && f.seconds_left < 1 && units_done_ < units_planned_) f.seconds_left = -1;
  return f;
}

int Campaign::finish() {
  view_.end();
  CampaignSummary s;
  std::string error;
  s.range = walk_text(start_);
  s.abundance_bound = start_.abundance_bound;
  s.wall_seconds = now_seconds() - began_;
  // Each finding decided now, independently of the worker's own test, and
  // its verdict kept in the ledger (a weird one also raises the alert), with
  // a limit of its own (--verify-limit): a real one must not hold up the
  // summary for long.
  VerifyOptions options;
  options.seconds = r_.verify_seconds;
  const std::string log_path = dir_ + "/" + VERIFY_LOG_NAME;
  bool verified = false;
  if (FILE *log = std::fopen(log_path.c_str(), "a")) {
    verified = verify_findings(ledger_, options, dir_ + "/" + ALERT_NAME, log, error);
    if (std::fclose(log) != 0 && verified) {
      error = system_error("can't write " + log_path);
      verified = false;
    }
  } else {
    error = system_error("can't open " + log_path);
  }
  LedgerStatus status;
  std::vector<FindingRecord> findings;
  if (!verified || !ledger_.status(status, error) || !ledger_.open_gaps(s.gaps, s.holes, error) ||
      !ledger_.findings(findings, error)) {
    std::fprintf(stderr, "abundia-grid: %s\n", error.c_str());
    return STATUS_FAILED;
  }
  rusage self{};
  getrusage(RUSAGE_SELF, &self);
  s.runner_cpu_seconds = static_cast<double>(self.ru_utime.tv_sec + self.ru_stime.tv_sec) +
                         static_cast<double>(self.ru_utime.tv_usec + self.ru_stime.tv_usec) / 1e6;
  s.workers_cpu_seconds = cpu_ended_;
  s.totals = status.total;
  // Each finding line once, however many results reported it.
  std::set<std::string> listed;
  for (const FindingRecord &f : findings)
    if (listed.insert(f.line).second) {
      s.findings.push_back(f.line);
      s.verdicts.push_back(f.verdict.empty() ? "unverified" : f.verdict);
    }
  const StatusFigures &t = s.totals;
  s.covered = failure_.empty() && stopped_by_ == 0 && plan_complete_ && t.units > 0 && t.done == t.units &&
              s.gaps == 0 && s.holes == 0 && t.failed == 0;
  if (!s.covered) {
    if (stopped_by_ != 0)
      s.not_covered = std::string("stopped by ") + strsignal(stopped_by_) + "; run the same command to go on";
    else if (!failure_.empty())
      s.not_covered = "stopped by a failure (above); run the same command to go on once it is mended";
    else if (s.holes > 0 && s.gaps == 0 && t.done == t.units)
      s.not_covered = with_thousands(s.holes) +
                      " candidates the worker could not test are undecided; give them longer with "
                      "abundia-grid ledger --db " + r_.ledger + " verify --limit SECONDS";
    else
      s.not_covered = "units or gaps are left (see ledger status and ledger gaps)";
    std::vector<LedgerUnit> units;
    if (ledger_.units(units, error))
      for (const LedgerUnit &u : units)
        if (u.state != "done") s.open_units.push_back(u.name);
  }
  write_summary(stdout, s);
  if (s.covered) return STATUS_OK;
  return stopped_by_ != 0 ? STATUS_STOPPED_BASE + stopped_by_ : STATUS_FAILED;
}

int Campaign::run() {
  // Restarting: a signal must not make a write of the ledger or of the
  // progress line fail; the loop's pause ends on any signal all the same.
  struct sigaction stop{};
  stop.sa_handler = on_stop_signal;
  stop.sa_flags = SA_RESTART;
  sigemptyset(&stop.sa_mask);
  for (int signo : {SIGINT, SIGTERM, SIGHUP}) sigaction(signo, &stop, nullptr);
  struct sigaction child_end{};
  child_end.sa_handler = on_child_end;
  child_end.sa_flags = SA_NOCLDSTOP | SA_RESTART;
  sigemptyset(&child_end.sa_mask);
  sigaction(SIGCHLD, &child_end, nullptr);
  signal(SIGPIPE, SIG_IGN);

  began_ = now_seconds();
  std::string error;
  if (!set_up(error)) {
    undo_set_up();
    std::fprintf(stderr, "abundia-grid: %s\n", error.c_str());
    return STATUS_FAILED;
  }
  share_at_start_ = std::max(0.0, figures().walk_share);
  char cut[96];
  if (sectors_ > 0)
    std::snprintf(cut, sizeof cut, "%llu sectors", sectors_);
  else
    std::snprintf(cut, sizeof cut, "about %.1f CPU s", unit_cpu_);
  char forecast[64] = "";
  if (forecast_ > 0) std::snprintf(forecast, sizeof forecast, ", forecast %s of CPU", duration_text(forecast_).c_str());
  view_.message("abundia-grid run: " + walk_text(start_) + " (" +
                with_thousands(static_cast<long long>(walk_sectors_)) + " sectors" + forecast + "); " +
                std::to_string(jobs_) + " workers, new units of " + cut + "; " +
                (recorded_before_ ? "carrying on with " + with_thousands(units_done_) + " of " +
                                        with_thousands(units_planned_) + " planned units done"
                                  : std::string("a new campaign")));
  for (;;) {
    WorkerEnd end;
    while (collect_ended_worker(end)) collect(end);
    if (stop_signal != 0 && stopped_by_ == 0) stop_workers(stop_signal);
    if (stopped_by_ == 0 && failure_.empty()) {
      watch_results();
      fill_slots();
    }
    if (running_.empty()) {
      if (stopped_by_ != 0 || !failure_.empty()) break;
      if (queue_.empty() && plan_complete_) {
        if (!close_gaps(error)) {
          fail(error);
          break;
        }
        if (queue_.empty()) break;
        continue;
      }
    }
    const double now = now_seconds();
    if (now - last_shown_ >= 1) {
      last_shown_ = now;
      view_.show(figures());
    }
    pause_briefly();
  }
  return finish();
}

}  // namespace

std::string bound_digits(const std::string &text) {
  const size_t e = std::min(text.find_first_of("eE"), text.size());
  if (!all_digits(text, 0, e) || text[0] == '0') return "";
  const std::string mantissa = text.substr(0, e);
  if (e == text.size()) return mantissa;
  const std::string exponent = text.substr(e + 1);
  if (exponent.size() > 3 || !all_digits(exponent, 0, exponent.size())) return "";
  return mantissa + std::string(std::stoul(exponent), '0');
}

int run_campaign(const RunRequest &request) { return Campaign(request).run(); }
