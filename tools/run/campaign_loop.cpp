// The campaign's loop: starting units in the free slots, watching for their
// results, collecting the workers that end, recording whole results, and
// closing the gaps the ledger finds.
#include "tools/run/campaign.h"

#include <sys/resource.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <utility>

#include "tools/campaign/gap_units.h"
#include "tools/common/exit_status.h"
#include "tools/common/files.h"
#include "tools/common/result_file.h"
#include "tools/plan/plan.h"
#include "tools/validate/check.h"

namespace {

constexpr const char *RESULT_ID = "local";  // the ledger's result id for this machine's results
constexpr int BROKEN_RUNS_ALLOWED = 2;      // runs of a unit that end well but leave no whole result

std::string host_name() {
  char name[256] = "";
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

// The last line of a worker's messages, for a failure report.
std::string last_line_of(const std::string &path) {
  std::string bytes, error;
  if (!read_file(path, bytes, error)) return "";
  while (!bytes.empty() && bytes.back() == '\n') bytes.pop_back();
  const size_t nl = bytes.rfind('\n');
  return nl == std::string::npos ? bytes : bytes.substr(nl + 1);
}

}  // namespace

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
  UploadedResult result;
  std::string message;
  if (!dir->judge_result(left, result, message)) {
    fail(message);
    return;
  }
  if (left == LeftResult::Whole) {
    // Written by a worker that was stopped in the client library's pause
    // before exit, or whose runner was killed before recording it.
    if (!record(name, *dir, std::move(result), cpu_before, error) || !dir->remove(error)) fail(error);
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
    // A gap is closed as soon as it is known, as the grid's server closes
    // it: a sector heavier than the work cap takes a run per round, so its
    // chain of runs starts early rather than hold the campaign's end.
    if (gap_opened_) {
      gap_opened_ = false;
      std::string error;
      if (!close_gaps(false, error)) {
        fail(error);
        break;
      }
    }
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
    UploadedResult result;
    std::string message, error;
    if (!r.dir->judge_result(left, result, message) || left != LeftResult::Whole) continue;
    if (!record(r.name, *r.dir, std::move(result), r.cpu_before + cpu_seconds_so_far(entry.first), error)) {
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
  UploadedResult result;
  if (!r.dir->judge_result(left, result, message)) {
    fail(message);
    return;
  }
  const bool stopped_here = stopped_by_ != 0 && end.signal == SIGTERM;
  if (left == LeftResult::Whole && (end.exit_status == 0 || stopped_here)) {
    if (!record(r.name, *r.dir, std::move(result), cpu, error) || !r.dir->remove(error)) fail(error);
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
    std::string found;
    if (path_exists(findings) &&
        (!read_named_file(findings, found, error) ||
         !ledger_.add_findings(r.name, findings, split_lines(found), ResultSource{RESULT_ID, host_name(), 0}, error)))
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

// Records the whole result `result` left in `dir`: a durable copy in
// results/, then its findings and the result itself in the ledger. The
// directory stays until the caller knows that its worker is gone.
bool Campaign::record(const std::string &name, UnitDir &dir, UploadedResult result, double cpu_seconds,
                      std::string &error) {
  const ResultSource source{RESULT_ID, host_name(), cpu_seconds};
  const std::string kept = results_dir_ + "/" + name;
  if (!replace_file(kept, result.bytes, error)) return false;
  const std::string findings = dir.file("err.txt");
  if (path_exists(findings)) {
    std::string found;
    if (!read_file(findings, found, error)) {
      error = findings + ": can't read: " + error;
      return false;
    }
    if (!replace_file(kept + ".err", found, error) ||
        !ledger_.add_findings(name, kept + ".err", split_lines(found), source, error))
      return false;
  }
  result.path = kept;
  if (!ledger_.add_result(name, result, source, error)) return false;
  const ResultFile &parsed = result.parsed;

  const LedgerUnit &u = open_units_.at(name);
  ++units_done_;
  ++recorded_;
  p_cnt_ += static_cast<long long>(parsed.state.p_cnt);
  sectors_walked_ += sectors_walked(u.sectors, static_cast<long long>(parsed.state.sec_num));
  const bool walked = parsed.state.sec_num == 0 || path_text(parsed.state).empty();
  if (!walked) gap_opened_ = true;
  count_walked(u, walked);
  view_.unit_done(name, static_cast<long long>(parsed.state.p_cnt), cpu_seconds, figures());
  for (const std::string &line : parsed.findings) view_.message(name + " reports: " + line);
  open_units_.erase(name);
  return true;
}

// A unit that stopped short of its range (a work counter at its cap) left a
// gap, which a unit planned by the ledger from where it got to closes.
bool Campaign::close_gaps(bool at_end, std::string &error) {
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
  queue_planned_units(units, true);
  units_planned_ = static_cast<long long>(units.size());
  const size_t added = queue_.size() - before;
  if (added == 0 && at_end) {
    error = "the ledger lists " + std::to_string(gaps) + " gaps that no unit closes (see ledger gaps)";
    return false;
  }
  if (added == 1)
    view_.message(queue_.front() + " planned to close the gap left by " + open_units_.at(queue_.front()).closes +
                  ", which stopped short; it runs next");
  else if (added > 1)
    view_.message(std::to_string(added) + " units planned to close gaps left by units that stopped short");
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
