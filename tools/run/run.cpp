// The local runner: the campaign's run from its set-up (campaign_set_up.cpp)
// through its loop (campaign_loop.cpp) to its end, the verification of its
// findings and its summary, here.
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
#include "tools/run/run.h"

#include <sys/resource.h>
#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>

#include "state/decimal.h"
#include "tools/campaign/finding_verification.h"
#include "tools/common/exit_status.h"
#include "tools/common/files.h"
#include "tools/run/campaign.h"
#include "tools/verify/verifier.h"

volatile sig_atomic_t stop_signal = 0;

namespace {

// The loop looks at its workers this often; a worker's end wakes it at once.
constexpr long POLL_NANOSECONDS = 250 * 1000 * 1000;
constexpr const char *VERIFY_LOG_NAME = "verify.log";     // the verifier's line per finding
constexpr const char *ALERT_NAME = "WEIRD_NUMBER_FOUND";  // appended to when one is verified weird

extern "C" void on_stop_signal(int signo) { stop_signal = signo; }
// Only there to end the loop's pause when a worker ends.
extern "C" void on_child_end(int) {}

}  // namespace

double now_seconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void pause_briefly() {
  const timespec t{0, POLL_NANOSECONDS};
  nanosleep(&t, nullptr);  // a signal ends it early, which is wanted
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
  f.p_cnt = p_cnt_;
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
    // Every finding of this run, with no budget: the run is its own.
    verified = verify_findings(ledger_, options, 0, dir_ + "/" + ALERT_NAME, log, error);
    if (std::fclose(log) != 0 && verified) {
      error = system_error("can't write " + log_path);
      verified = false;
    }
  } else {
    error = system_error("can't open " + log_path);
  }
  LedgerStatus status;
  std::vector<FindingRecord> findings;
  std::vector<LedgerUnit> units;
  std::vector<UnitOutcome> outcomes;
  std::vector<Ledger::Gap> gaps;
  if (!verified || !ledger_.status(status, error) || !ledger_.open_gaps(s.gaps, s.holes, error) ||
      !ledger_.findings(findings, error) || !ledger_.units(units, error) || !ledger_.outcomes(outcomes, error) ||
      !ledger_.find_gaps(gaps, error)) {
    std::fprintf(stderr, "abundia-grid: %s\n", error.c_str());
    return STATUS_FAILED;
  }
  rusage self{};
  getrusage(RUSAGE_SELF, &self);
  s.runner_cpu_seconds = static_cast<double>(self.ru_utime.tv_sec + self.ru_stime.tv_sec) +
                         static_cast<double>(self.ru_utime.tv_usec + self.ru_stime.tv_usec) / 1e6;
  s.workers_cpu_seconds = cpu_ended_;
  s.totals = status.total;
  s.chains = chain_figures(units, outcomes, gaps);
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
                      "abundia-grid ledger --db " +
                      r_.ledger + " verify --limit SECONDS";
    else
      s.not_covered = "units or gaps are left (see ledger status and ledger gaps)";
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
  struct sigaction stop {};
  stop.sa_handler = on_stop_signal;
  stop.sa_flags = SA_RESTART;
  sigemptyset(&stop.sa_mask);
  for (int signo : {SIGINT, SIGTERM, SIGHUP}) sigaction(signo, &stop, nullptr);
  struct sigaction child_end {};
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
        if (!close_gaps(true, error)) {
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
