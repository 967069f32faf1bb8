// The one-machine campaign's runner as a class: its set-up
// (campaign_set_up.cpp), the loop that keeps every worker busy and records
// what they return (campaign_loop.cpp), and its end and summary (run.cpp).
// Shared by those three files only.
#pragma once

#include <sys/types.h>
#include <csignal>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "state/state_record.h"
#include "tools/ledger/ledger.h"
#include "tools/plan/cost_model.h"
#include "tools/run/run.h"
#include "tools/run/run_progress.h"
#include "tools/run/run_unit_dir.h"
#include "tools/run/run_worker.h"

// The signal that asked the runner to stop; 0 while none has.
extern volatile sig_atomic_t stop_signal;

// Seconds of a monotonic clock.
double now_seconds();
// Waits a moment, or until a signal comes.
void pause_briefly();
// The walk a state starts, in words.
std::string walk_text(const StateRecord &st);

// A unit whose worker is running.
struct Running {
  std::string name;
  std::unique_ptr<UnitDir> dir;
  double cpu_before = 0;  // CPU seconds of the unit's earlier, stopped runs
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
  // Queues the units of `units` planned and not yet queued: after those
  // queued already, or, with `ahead`, before them.
  void queue_planned_units(const std::vector<LedgerUnit> &units, bool ahead = false);
  bool plan_more(std::string &error);
  void undo_set_up();

  void fill_slots();
  unsigned computing() const;
  void start_unit(const std::string &name, bool &busy);
  void watch_results();
  void stop_workers(int signo);
  void collect(const WorkerEnd &end);
  bool record(const std::string &name, UnitDir &dir, UploadedResult result, double cpu_seconds, std::string &error);
  // Plans and queues, ahead of the plan's units, a unit for each gap open
  // in the ledger that none closes yet. `at_end`: every other unit is done,
  // so a gap that no unit closes is a failure.
  bool close_gaps(bool at_end, std::string &error);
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
  // A result recorded since the last look stopped short of its range (or
  // the run carries on a campaign whose ledger may have such gaps): its gap
  // is planned before the next unit starts.
  bool gap_opened_ = true;
  std::string failure_;
  int stopped_by_ = 0;

  // Figures: the ledger's at the start, then kept up to date here.
  long long units_planned_ = 0, units_done_ = 0, p_cnt_ = 0, sectors_walked_ = 0;
  double est_done_ = 0;                          // the estimated CPU seconds of the units whose range is walked ...
  std::map<std::string, double> stopped_short_;  // (those done with a gap left: theirs, by name)
  double est_planned_ = 0;                       // ... and of all units planned
  bool all_estimated_ = true;                    // every unit of the plan has its estimate
  long long recorded_ = 0;                       // results recorded by this run
  bool recorded_before_ = false;                 // the ledger held units of this campaign when this run began
  double began_ = 0, cpu_ended_ = 0, share_at_start_ = 0, last_shown_ = 0;
};
