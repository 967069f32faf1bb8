// The campaign's ledger: which units were planned, which are done or failed,
// what their results counted and found, and where the range has gaps. One
// SQLite file; every change is one transaction, and a writer waits for
// another instead of failing, so several processes may add at once.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tools/plan.h"
#include "tools/verify/verifier.h"

struct sqlite3;

// Who sent a result, as far as the caller knows.
struct ResultSource {
  std::string result_id;  // the grid's id of the result
  std::string host;       // the host's name or id, when known
  double runtime = 0;     // CPU seconds the result took, when known (0: unknown)
};

class Ledger {
 public:
  Ledger() = default;
  ~Ledger();
  Ledger(const Ledger &) = delete;
  Ledger &operator=(const Ledger &) = delete;

  // Opens (creating when missing) the ledger at `path`.
  bool open(const std::string &path, std::string &error);

  // Records planned units written into `dir` as units of the chain `chain`;
  // `closes` names the unit whose gap they close (empty for a plan's units).
  bool record_units(const std::vector<PlannedUnit> &units, const std::string &dir, const std::string &chain,
                    const std::string &closes, std::string &error);

  // Records the result file at `path` of the unit `unit` as its outcome:
  // the counters, the path reached and every finding. A result already
  // recorded changes nothing. A malformed result is kept (and its finding
  // lines), but does not make the unit done. False only when the file
  // cannot be read or the ledger cannot be written.
  bool add_result(const std::string &unit, const std::string &path, const ResultSource &source, std::string &error);

  // Records the finding lines of a result without taking it as the unit's
  // outcome (the validator sees every result, also those it then rejects).
  bool add_findings(const std::string &unit, const std::string &path, const ResultSource &source, std::string &error);

  // The outcome that result `result_id` gave `unit` is no longer trusted
  // (its host was caught returning wrong results while units of it were
  // accepted without a second result): it stops counting, its findings are
  // kept, the unit is in flight again, and `as_name` is recorded as the
  // unit's re-check: a result added under that name is the unit's. Doing it
  // again changes nothing.
  bool recheck(const std::string &unit, const std::string &result_id, const std::string &as_name,
               std::string &error);

  // The grid gave up on the unit: it is marked failed, to be sent again.
  bool mark_failed(const std::string &unit, long error_mask, const std::string &wu_id, const std::string &batch_id,
                   std::string &error);

  // CSV reports on `out`.
  bool write_status(FILE *out, std::string &error);
  bool write_findings(FILE *out, std::string &error);
  // Lists the gaps; with `dir` not empty, also writes into it the units that
  // close them (and records them). Candidates with too many divisors that
  // are not verified yet, or undecided, are listed too ("untested"); their
  // verification closes them.
  bool write_gaps(FILE *out, const std::string &dir, std::string &error);

  // CPU seconds per sector measured over the results so far; 0 when unknown.
  double cpu_per_sector();

  // Verifies every finding line not verified yet, and every one left
  // undecided under a shorter limit than options.seconds, and keeps each
  // verdict, certificate, detail and time. A line each on `log`. A weird
  // verdict is an alert: a line on standard error and one appended to the
  // file `alert_path`. No lock is held while a number is verified.
  bool verify_findings(const VerifyOptions &options, const std::string &alert_path, FILE *log, std::string &error);

  // Records the forecast of the whole walk of the chain `chain`.
  bool record_forecast(const std::string &chain, const std::string &start_path, unsigned long long sectors,
                       double est_cpu_s, double uncertainty_s, std::string &error);

  // Measured over estimated CPU seconds of the units done (the first
  // well-formed result of each, with a run time, of a unit with an
  // estimate), oldest first; the last `recent` only (0: all).
  std::vector<double> estimate_ratios(size_t recent);

 private:
  struct Gap;
  // A candidate the worker could not test ("too many divisors") that no
  // verification has decided yet.
  struct Hole {
    std::string unit;       // the first unit that reported it
    std::string candidate;  // its number
  };
  bool find_holes(std::vector<Hole> &holes, std::string &error);
  bool raise_alert(const std::string &line, const std::string &detail, const std::string &alert_path,
                   std::string &error);
  // Inserts the finding lines of a result's bytes, inside the caller's transaction.
  bool insert_findings(const std::string &unit, const std::string &path, const std::string &bytes,
                       const ResultSource &source, std::string &error);
  bool find_gaps(std::vector<Gap> &gaps, std::string &error);
  // The unit that a grid unit's results belong to: the re-checked unit for
  // a re-check's name, else the name itself.
  std::string unit_of(const std::string &name);
  sqlite3 *db_ = nullptr;
};
