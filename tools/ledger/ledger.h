// The campaign's ledger: which units were planned, which are done or failed,
// what their results counted and found, and where the range has gaps. One
// SQLite file; every change is one transaction, and a writer waits for
// another instead of failing, so several processes may add at once.
#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tools/common/manifest.h"

struct sqlite3;
struct UploadedResult;

// Who sent a result, as far as the caller knows.
struct ResultSource {
  std::string result_id;  // the grid's id of the result
  std::string host;       // the host's name or id, when known
  double runtime = 0;     // CPU seconds the result took, when known (0: unknown)
};

// Sectors a result walked, from its unit's line 9 and its countdown.
long long sectors_walked(long long unit_sectors, long long sec_num);

// A unit as the ledger keeps it.
struct LedgerUnit {
  std::string name, chain;
  long long seq = -1;       // its place in its plan; -1 for gap units and units planned elsewhere
  std::string closes;       // for a gap unit: the unit whose gap it closes
  std::string file;         // where the unit file was written
  std::string start_state;  // the unit file's bytes
  long long sectors = 0;
  double est_cpu_s = -1;  // its estimated CPU seconds (reference host); below 0 when unknown
  std::string state;      // planned, done, failed
};

// The campaign's figures, as `ledger status` reports them.
struct StatusFigures {
  long long units = 0, done = 0, failed = 0, in_flight = 0, gaps = 0;
  // Totals over each unit's outcome (its first well-formed result).
  long long p_cnt = 0, workpoint = 0, primepoint = 0, checksum = 0, sectors_walked = 0;
  double cpu_seconds = 0;
  double cpu_seconds_per_sector = 0;  // over the outcomes whose run time is known; 0 when none is
};

// The plan's estimates against the measured CPU time, and the share of the
// forecast walk done.
struct EstimateFigures {
  long long estimated_results = 0;      // outcomes with an estimate and a measured CPU time
  double median = 0, p10 = 0, p90 = 0;  // of their measured over estimated CPU; set when there are any
  double forecast_cpu_s = 0;            // estimated CPU of the whole walk of the chains with a forecast; 0: none
  long long forecast_sectors = 0;       // the sector starts of those walks
  double share_done = 0;                // estimated CPU of their units done over forecast_cpu_s
};

// The units of one plan, with the gap units that close its gaps.
struct ChainStatus {
  std::string name;                      // empty for units recorded without a plan
  std::string start_path;                // where its first unit starts (see path_text)
  std::string upper_bound, lower_bound;  // of its first unit; empty when not planned here
  StatusFigures figures;
  double forecast_cpu_s = 0;  // its whole walk's forecast; 0: none
  double share_done = 0;      // estimated CPU of its units done over the forecast
};

// The finding lines, each once however many results reported it, by their
// verification.
struct FindingFigures {
  long long unverified = 0, semiperfect = 0, weird = 0, undecided = 0;
  long long bogus = 0;  // not abundant, even, not a number, out of range: no candidate at all
};

// What checking the results costs: the results the validator judged per
// unit done, and the spot checks of results accepted alone with the
// server's CPU for them, against the CPU the hosts spent.
struct CheckingFigures {
  long long results_checked = 0;  // results the validator judged, valid or not
  double results_per_unit = 0;    // of them per unit done; 0 when none is done
  long long spot_checks = 0, spot_checks_failed = 0, spot_checks_whole = 0;
  double spot_check_cpu_s = 0;  // the server's CPU for them
  // The hosts' CPU: the judged results' run times (the outcomes' when the
  // validator recorded none).
  double campaign_cpu_s = 0;
  double check_cpu_share = 0;  // spot_check_cpu_s over campaign_cpu_s; 0 when unknown
};

// One spot check as the ledger records it.
struct SpotCheckRecord {
  std::string result_id, unit, host;
  bool agree = false;
  long long stretches = 0, of_stretches = -1;  // -1: the trail was not read
  bool whole = false;
  double cpu_s = 0;
  std::string detail;
};

struct LedgerStatus {
  StatusFigures total;
  CheckingFigures checking;
  EstimateFigures estimates;
  FindingFigures findings;
  std::vector<ChainStatus> chains;  // ordered by name
};

// The outcome of one unit: its first well-formed result.
struct UnitOutcome {
  std::string unit, chain, host;
  long long seq = -1;  // its place in its plan; -1 for gap units and units not planned here
  long long sectors_walked = 0;
  double cpu_seconds = 0;            // 0: unknown
  long long added_at = 0;            // when the ledger recorded it (Unix time); 0: before the ledger kept times
  double estimated_cpu_seconds = 0;  // the plan's estimate for the unit; 0: none
};

// One finding line as a result reported it, with its verification.
// A finding line waiting for its verdict, and the host that reported it
// first.
struct LineToVerify {
  std::string line, host;
};

struct FindingRecord {
  std::string unit, result_id, host, file, line;
  std::string verdict;  // empty: not verified yet
  std::string certificate, detail;
  double seconds = 0;  // CPU seconds the verification took
};

class Ledger {
 public:
  Ledger() = default;
  ~Ledger();
  Ledger(const Ledger &) = delete;
  Ledger &operator=(const Ledger &) = delete;

  // Opens (creating when missing) the ledger at `path`.
  bool open(const std::string &path, std::string &error);

  // Records planned units written into `dir` (each with the bytes of its
  // unit file) as units of the chain `chain`; `closes` names the unit whose
  // gap they close (empty for a plan's units).
  bool record_units(const std::vector<PlannedUnit> &units, const std::string &dir, const std::string &chain,
                    const std::string &closes, std::string &error);

  // Records the result `result` of the unit `unit` as its outcome: the
  // counters, the path reached and the findings of its tail, or, when
  // `findings` is given, those lines instead (the findings file uploaded
  // beside it, checked by the caller). A result already recorded changes
  // nothing. A malformed or oversized result is kept with its problem, but
  // neither makes the unit done nor records a finding. False only when the
  // ledger cannot be written.
  bool add_result(const std::string &unit, const UploadedResult &result, const ResultSource &source, std::string &error,
                  const std::vector<std::string> *findings = nullptr);

  // Whether the ledger knows the unit `unit`, and its planned bytes when it
  // has them (a unit known only from its results has none).
  bool planned_unit(const std::string &unit, bool &known, bool &has_bytes, std::string &bytes, std::string &error);
  // The unit that a grid unit's results belong to: the re-checked unit for
  // a re-check's name, else the name itself.
  std::string unit_of(const std::string &name);

  // Every unit, by chain and place in it (gap units after the chain's units).
  bool units(std::vector<LedgerUnit> &out, std::string &error);
  // The status's gaps apart: ranges no unit walked yet, and candidates the
  // worker could not test that no verification has decided.
  bool open_gaps(long long &gaps, long long &holes, std::string &error);

  // Records the finding lines among `lines` of the file `file` without
  // taking a result as the unit's outcome: the findings a result earned once
  // its check passed (the validator records them before the vote, which may
  // still outvote the result), or a local run's own err.txt.
  bool add_findings(const std::string &unit, const std::string &file, const std::vector<std::string> &lines,
                    const ResultSource &source, std::string &error);

  // The outcome that result `result_id` gave `unit` is no longer trusted
  // (its host was caught returning wrong results while units of it were
  // accepted without a second result): it stops counting, its findings are
  // kept, the unit is in flight again, and `as_name` is recorded as the
  // unit's re-check: a result added under that name is the unit's. Doing it
  // again changes nothing.
  bool recheck(const std::string &unit, const std::string &result_id, const std::string &as_name, std::string &error);

  // Records that the grid's validator judged result `source.result_id` of
  // the grid unit `name` (valid or not), with its host and run time. Once.
  bool record_checked(const std::string &name, const ResultSource &source, bool valid, std::string &error);
  // Records a spot check (again: the later replaces the earlier).
  bool record_spot_check(const SpotCheckRecord &check, std::string &error);
  // The divisor work the campaign's units took per second of their
  // estimates: the median over the `recent` latest outcomes of planned
  // units with an estimate (their counters start at 0), with `count` the
  // outcomes it rests on (0: none, and `rate` 0).
  bool work_per_estimated_second(long long recent, double &rate, long long &count, std::string &error);
  // The estimate of unit `name` in reference CPU seconds; below 0 when the
  // ledger has none.
  bool unit_estimate(const std::string &name, double &est_cpu_s, std::string &error);

  // The grid gave up on the unit: it is marked failed, to be sent again.
  bool mark_failed(const std::string &unit, long error_mask, const std::string &wu_id, const std::string &batch_id,
                   std::string &error);

  // Runs `reads` on one snapshot of the ledger, so that figures read one
  // after the other never mix states before and after another process's
  // change. Nests.
  bool read_snapshot(const std::function<bool()> &reads, std::string &error);
  // The campaign's figures in total and per chain: the one computation
  // behind every form of the status (CSV, JSON, the campaign page).
  bool status(LedgerStatus &status, std::string &error);
  // Every unit's outcome, ordered by chain and place.
  bool outcomes(std::vector<UnitOutcome> &outcomes, std::string &error);
  // Every finding line recorded, in the order recorded.
  bool findings(std::vector<FindingRecord> &findings, std::string &error);
  // The number of malformed results each host sent.
  bool malformed_by_host(std::map<std::string, long long> &counts, std::string &error);

  // A range of a plan that no unit walked yet: a unit failed or stopped
  // short of the next one's start.
  struct Gap {
    std::string unit, chain, kind;  // kind: failed, short
    std::string from_state;         // where the walk of the unit's range got to
    std::string reached_path;
    bool has_target = false;  // the next unit's start is known
    std::string target_state, target_path;
    std::string unit_state;  // the unit's own start, and its sectors
    long long unit_sectors = 0;
    std::string closer;            // an unfinished unit already closing it
    double closer_est_cpu_s = -1;  // that unit's estimate; below 0 when unknown
    int closers = 0;               // gap units made for it so far
  };
  // A candidate the worker could not test ("too many divisors") that no
  // verification has decided yet.
  struct Hole {
    std::string unit;       // the first unit that reported it
    std::string chain;      // that unit's chain (empty: none)
    std::string candidate;  // its number
  };
  bool find_gaps(std::vector<Gap> &gaps, std::string &error);
  bool find_holes(std::vector<Hole> &holes, std::string &error);

  // CPU seconds per sector measured over the results so far; 0 when unknown.
  double cpu_per_sector();

  // The finding lines to verify: those not verified yet, and those left
  // undecided under a shorter limit than `limit_seconds`, each once: first
  // those a unit's recorded outcome reports (the vote agreed on them), then
  // the rest one line of each host at a time (by the host that reported the
  // line first), each in the order first recorded. Read outside any
  // transaction, so that nothing is held while they are verified.
  // Each line comes with that host.
  bool lines_to_verify(double limit_seconds, std::vector<LineToVerify> &lines, std::string &error);
  // Who reported the finding line `line` (unit, result id and host), in the
  // order recorded.
  bool reports_of(const std::string &line, std::vector<FindingRecord> &reports, std::string &error);
  // Keeps the verdict of `line` (replacing an earlier one), its certificate
  // (empty: none), detail and time, and the limit it was verified under.
  bool record_verification(const std::string &line, const std::string &verdict, const std::string &certificate,
                           const std::string &detail, double seconds, double limit_seconds, std::string &error);

  // Records the forecast of the whole walk of the chain `chain`.
  bool record_forecast(const std::string &chain, const std::string &start_path, unsigned long long sectors,
                       double est_cpu_s, double uncertainty_s, std::string &error);

  // Measured over estimated CPU seconds of the units done (the first
  // well-formed result of each, with a run time, of a unit with an
  // estimate), oldest first; the last `recent` only (0: all).
  std::vector<double> estimate_ratios(size_t recent);
  // The median of the last `recent` of them (0: all), the factor by which
  // new estimates are scaled; 1 while there is none.
  double calibration(size_t recent);

 private:
  // Inserts the finding lines among `lines`, inside the caller's transaction.
  bool insert_findings(const std::string &unit, const std::string &path, const std::vector<std::string> &lines,
                       const ResultSource &source, std::string &error);
  bool read_status(LedgerStatus &status, std::string &error);
  bool read_checking(CheckingFigures &checking, long long units_done, double outcomes_cpu_s, std::string &error);
  sqlite3 *db_ = nullptr;
};
