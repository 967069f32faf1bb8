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

// Sectors a result walked, from its unit's line 9 and its countdown.
long long sectors_walked(long long unit_sectors, long long sec_num);

// Who sent a result, as far as the caller knows.
struct ResultSource {
  std::string result_id;  // the grid's id of the result
  std::string host;       // the host's name or id, when known
  double runtime = 0;     // CPU seconds the result took, when known (0: unknown)
};

// The counts and counter totals of the status report (each unit's first
// well-formed result counts).
struct LedgerTotals {
  long long units = 0, done = 0, failed = 0, in_flight = 0, gaps = 0;
  long long holes = 0;  // candidates the worker could not test, not yet verified semiperfect
  long long tested = 0, divisor_work = 0, prime_steps = 0, checksum = 0, sectors_walked = 0;
  double cpu_seconds = 0;
  double forecast_cpu_seconds = 0;  // the forecasts' total, when the ledger holds forecasts
  double share_done = -1;           // of the forecasts, the estimates of the units done; below 0 without
  // Finding lines, each once, by their verdict (unverified: none yet).
  long long findings_unverified = 0, findings_semiperfect = 0, findings_weird = 0, findings_bogus = 0,
            findings_undecided = 0;
};

// A unit as the ledger keeps it.
struct LedgerUnit {
  std::string name, chain;
  long long seq = -1;       // its place in its plan; -1 for gap units and units planned elsewhere
  std::string closes;       // for a gap unit: the unit whose gap it closes
  std::string file;         // where the unit file was written
  std::string start_state;  // the unit file's bytes
  long long sectors = 0;
  double est_cpu_s = -1;    // its estimated CPU seconds (reference host); below 0 when unknown
  std::string state;        // planned, done, failed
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

  // The ledger's name for the unit that `add` is given: a unit name it
  // knows, or the path of a unit file it planned (whose file name is the
  // unit's name and whose bytes are the planned unit's). A name it does not
  // know is refused, unless `planned_elsewhere` says that the unit was
  // planned outside this ledger: then it is taken as given (a path by its
  // file name).
  bool unit_for(const std::string &given, bool planned_elsewhere, std::string &name, std::string &error);

  // Records the finding lines of a result without taking it as the unit's
  // outcome (the validator sees every result, also those it then rejects).
  bool add_findings(const std::string &unit, const std::string &path, const ResultSource &source, std::string &error);

  // The grid gave up on the unit: it is marked failed, to be sent again.
  bool mark_failed(const std::string &unit, long error_mask, const std::string &wu_id, const std::string &batch_id,
                   std::string &error);

  // The status report's figures.
  bool totals(LedgerTotals &t, std::string &error);
  // Every unit, by chain and place in it (gap units after the chain's units).
  bool units(std::vector<LedgerUnit> &out, std::string &error);
  // Every finding line any result reported, each once, in the order first
  // seen, with its verdict ("unverified" before `verify`).
  bool finding_lines(std::vector<std::string> &lines, std::vector<std::string> &verdicts, std::string &error);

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
  sqlite3 *db_ = nullptr;
};
