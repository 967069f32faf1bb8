// The campaign ledger in SQLite. Every statement binds its values; every
// change runs in one immediate transaction under a busy timeout.
#include "tools/ledger/ledger.h"

#include <sqlite3.h>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>

#include "tools/common/result_file.h"
#include "tools/ledger/schema_sql.h"
#include "tools/ledger/sqlite_db.h"

namespace {

constexpr int BUSY_TIMEOUT_MS = 60000;

// The verdicts of a finding line that say it is no candidate at all.
const char *const BOGUS_VERDICTS = "('not-abundant', 'even', 'not-a-number', 'out-of-range')";

// Columns added after the first ledgers were made: an older ledger gains
// them when it is opened (its earlier rows hold NULL there).
bool migrate(sqlite3 *db, std::string &error) {
  const struct {
    const char *table, *column, *statement;
  } added[] = {
      {"units", "est_cpu_s", "ALTER TABLE units ADD COLUMN est_cpu_s REAL"},
      {"results", "added_at", "ALTER TABLE results ADD COLUMN added_at INTEGER"},
  };
  for (const auto &a : added)
    if (!has_column(db, a.table, a.column) && !exec(db, a.statement, error)) return false;
  return true;
}

std::string digest_of(const std::string &bytes) {
  uint64_t h = 1469598103934665603ULL;  // FNV-1a
  for (char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ULL;
  }
  char hex[40];
  std::snprintf(hex, sizeof hex, "%016llx-%zu", static_cast<unsigned long long>(h), bytes.size());
  return hex;
}

std::string joined(const std::vector<std::string> &lines) {
  std::string s;
  for (const std::string &l : lines) s += l + "\n";
  return s;
}

// The q-quantile of ascending values, interpolated; `v` not empty.
double quantile(const std::vector<double> &v, double q) {
  const double at = q * static_cast<double>(v.size() - 1);
  const size_t i = static_cast<size_t>(at);
  if (i + 1 >= v.size()) return v.back();
  return v[i] + (at - static_cast<double>(i)) * (v[i + 1] - v[i]);
}

}  // namespace

// Sectors a result walked, from its unit's line 9 and its countdown: the
// countdown starts one above line 9 and each sector start takes one; a
// sector stop takes the last one without walking that sector.
long long sectors_walked(long long unit_sectors, long long sec_num) {
  if (sec_num > unit_sectors + 1) return 0;
  return unit_sectors + 1 - sec_num - (sec_num == 0 ? 1 : 0);
}

Ledger::~Ledger() {
  if (db_ != nullptr) sqlite3_close(db_);
}

bool Ledger::open(const std::string &path, std::string &error) {
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    error = "ledger " + path + ": " + (db_ ? sqlite3_errmsg(db_) : "can't open");
    return false;
  }
  sqlite3_busy_timeout(db_, BUSY_TIMEOUT_MS);
  Transaction t(db_);
  return t.begin(error) && exec(db_, LEDGER_SCHEMA_SQL, error) && migrate(db_, error) && t.commit(error);
}

bool Ledger::record_forecast(const std::string &chain, const std::string &start_path, unsigned long long sectors,
                             double est_cpu_s, double uncertainty_s, std::string &error) {
  Transaction t(db_);
  if (!t.begin(error)) return false;
  Statement s(
      db_,
      "INSERT INTO forecasts (chain, start_path, sectors, est_cpu_s, uncertainty_s) VALUES (?1, ?2, ?3, ?4, ?5) "
      "ON CONFLICT(chain) DO UPDATE SET start_path = ?2, sectors = ?3, est_cpu_s = ?4, uncertainty_s = ?5");
  if (!s.text(1, chain)
           .text(2, start_path)
           .integer(3, static_cast<long long>(sectors))
           .real(4, est_cpu_s)
           .real(5, uncertainty_s)
           .run(error))
    return false;
  return t.commit(error);
}

std::vector<double> Ledger::estimate_ratios(size_t recent) {
  // Measured over estimated CPU of each unit's first well-formed result
  // with a run time, the most recent last.
  Statement s(db_,
              "SELECT r.runtime / u.est_cpu_s FROM units u JOIN results r ON r.unit = u.name "
              "WHERE r.id = (SELECT MIN(id) FROM results WHERE unit = u.name AND well_formed = 1) "
              "AND r.runtime > 0 AND u.est_cpu_s > 0 ORDER BY r.id DESC LIMIT ?1");
  s.integer(1, recent == 0 ? -1 : static_cast<long long>(recent));
  std::vector<double> ratios;
  while (s.step() == SQLITE_ROW) ratios.push_back(s.column_real(0));
  return std::vector<double>(ratios.rbegin(), ratios.rend());
}

double Ledger::calibration(size_t recent) {
  std::vector<double> ratios = estimate_ratios(recent);
  if (ratios.empty()) return 1;
  std::sort(ratios.begin(), ratios.end());
  return quantile(ratios, 0.5);
}

bool Ledger::record_units(const std::vector<PlannedUnit> &units, const std::string &dir, const std::string &chain,
                          const std::string &closes, std::string &error) {
  Transaction t(db_);
  if (!t.begin(error)) return false;
  for (const PlannedUnit &u : units) {
    const std::string file = dir + "/" + u.name;
    Statement s(db_,
                "INSERT INTO units (name, chain, seq, closes, file, start_state, start_path, sectors, state) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 'planned') "
                "ON CONFLICT(name) DO UPDATE SET chain = ?2, seq = ?3, closes = ?4, file = ?5, start_state = ?6, "
                "start_path = ?7, sectors = ?8");
    s.text(1, u.name)
        .text(2, chain)
        .text(5, file)
        .text(6, u.unit_bytes)
        .text(7, u.first_path)
        .integer(8, static_cast<long long>(u.sectors));
    Statement estimate(db_, "UPDATE units SET est_cpu_s = ?2 WHERE name = ?1");
    estimate.text(1, u.name);
    if (u.est_cpu_s >= 0)
      estimate.real(2, u.est_cpu_s);
    else
      estimate.null(2);
    if (closes.empty()) {
      s.integer(3, static_cast<long long>(u.index)).null(4);
    } else {
      s.null(3).text(4, closes);
    }
    if (!s.run(error) || !estimate.run(error)) return false;
  }
  return t.commit(error);
}

bool Ledger::insert_findings(const std::string &unit, const std::string &path, const std::vector<std::string> &lines,
                             const ResultSource &source, std::string &error) {
  for (const std::string &line : lines) {
    if (!is_finding_line(line)) continue;
    Statement s(db_, "INSERT OR IGNORE INTO findings (unit, result_id, host, file, line) VALUES (?1, ?2, ?3, ?4, ?5)");
    if (!s.text(1, unit).text(2, source.result_id).text(3, source.host).text(4, path).text(5, line).run(error))
      return false;
  }
  return true;
}

bool Ledger::add_findings(const std::string &name, const std::string &file, const std::vector<std::string> &lines,
                          const ResultSource &source, std::string &error) {
  Transaction t(db_);
  return t.begin(error) && insert_findings(unit_of(name), file, lines, source, error) && t.commit(error);
}

bool Ledger::add_result(const std::string &name, const UploadedResult &result, const ResultSource &source,
                        std::string &error, const std::vector<std::string> *findings) {
  const ResultFile &r = result.parsed;
  const bool well_formed = result.well_formed;
  const std::string &path = result.path;
  Transaction t(db_);
  if (!t.begin(error)) return false;
  const std::string unit = unit_of(name);
  // Findings only from a result that reads as one: those of its tail, or
  // the caller's, checked beside it. (On the grid the validator's check
  // has held each of them to the unit's range before.)
  if (well_formed && !insert_findings(unit, path, findings != nullptr ? *findings : r.findings, source, error))
    return false;
  Statement u(db_, "INSERT OR IGNORE INTO units (name, state) VALUES (?1, 'planned')");
  if (!u.text(1, unit).run(error)) return false;
  Statement s(db_,
              "INSERT OR IGNORE INTO results (unit, result_id, host, digest, file, runtime, well_formed, problem, "
              "state, path, p_cnt, workpoint, primepoint, checksum, sec_num, mark, added_at) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)");
  s.text(1, unit).text(2, source.result_id).text(3, source.host).text(4, digest_of(result.bytes)).text(5, path);
  s.integer(17, static_cast<long long>(std::time(nullptr)));
  if (source.runtime > 0)
    s.real(6, source.runtime);
  else
    s.null(6);
  s.integer(7, well_formed ? 1 : 0);
  if (well_formed) {
    const StateRecord &st = r.state;
    s.null(8).text(9, joined(r.state_lines)).text(10, path_text(st));
    const uint64_t counters[5] = {st.p_cnt, st.workpoint.total, st.primepoint.total, st.checksum, st.sec_num};
    for (int k = 0; k < 5; ++k) {
      // Beyond 2^63 a counter cannot be kept as an SQLite integer.
      if (counters[k] > static_cast<uint64_t>(LLONG_MAX))
        s.null(11 + k);
      else
        s.integer(11 + k, static_cast<long long>(counters[k]));
    }
    if (r.mark != 0)
      s.text(16, std::string(1, r.mark));
    else
      s.null(16);
  } else {
    s.text(8, result.problem);
    for (int k = 9; k <= 16; ++k) s.null(k);
  }
  if (!s.run(error)) return false;
  if (well_formed) {
    // Not on a replay of a result no longer trusted: that one stays out.
    Statement d(db_,
                "UPDATE units SET state = 'done' WHERE name = ?1 "
                "AND EXISTS (SELECT 1 FROM results WHERE unit = ?1 AND well_formed = 1)");
    if (!d.text(1, unit).run(error)) return false;
  }
  return t.commit(error);
}

std::string Ledger::unit_of(const std::string &name) {
  Statement s(db_, "SELECT unit FROM rechecks WHERE name = ?1");
  return s.text(1, name).step() == SQLITE_ROW ? s.column_text(0) : name;
}

bool Ledger::recheck(const std::string &name, const std::string &result_id, const std::string &as_name,
                     std::string &error) {
  Transaction t(db_);
  if (!t.begin(error)) return false;
  const std::string unit = unit_of(name);
  Statement host(db_, "SELECT host FROM results WHERE unit = ?1 AND result_id = ?2 ORDER BY id LIMIT 1");
  if (host.text(1, unit).text(2, result_id).step() != SQLITE_ROW) {
    error = "ledger: no result " + result_id + " of unit " + unit;
    return false;
  }
  // The result stays, with its findings, but is no longer taken as well
  // formed, which every outcome, total and gap reads.
  Statement distrust(db_,
                     "UPDATE results SET well_formed = 0, problem = 'not trusted: its host was caught "
                     "returning wrong results; computed again as ' || ?3 "
                     "WHERE unit = ?1 AND result_id = ?2 AND well_formed = 1");
  Statement record(db_, "INSERT OR IGNORE INTO rechecks (name, unit, result_id, host) VALUES (?1, ?2, ?3, ?4)");
  Statement reopen(db_,
                   "UPDATE units SET state = 'planned' WHERE name = ?1 AND state = 'done' "
                   "AND NOT EXISTS (SELECT 1 FROM results WHERE unit = ?1 AND well_formed = 1)");
  if (!distrust.text(1, unit).text(2, result_id).text(3, as_name).run(error) ||
      !record.text(1, as_name).text(2, unit).text(3, result_id).text(4, host.column_text(0)).run(error) ||
      !reopen.text(1, unit).run(error))
    return false;
  return t.commit(error);
}

bool Ledger::mark_failed(const std::string &name, long error_mask, const std::string &wu_id,
                         const std::string &batch_id, std::string &error) {
  Transaction t(db_);
  if (!t.begin(error)) return false;
  const std::string unit = unit_of(name);
  Statement u(db_, "INSERT OR IGNORE INTO units (name, state) VALUES (?1, 'planned')");
  Statement s(db_,
              "UPDATE units SET state = 'failed', error_mask = ?2, wu_id = ?3, batch_id = ?4 "
              "WHERE name = ?1 AND state <> 'done'");
  if (!u.text(1, unit).run(error) ||
      !s.text(1, unit).integer(2, error_mask).text(3, wu_id).text(4, batch_id).run(error))
    return false;
  return t.commit(error);
}

namespace {

// A unit's outcome with the counters of its result.
struct OutcomeRow {
  UnitOutcome outcome;
  long long counters[4] = {0, 0, 0, 0};  // p_cnt, workpoint, primepoint, checksum
  bool walked_known = false;             // the unit's sectors and the countdown are known
};

// Calls `each` on every unit's outcome, by chain and place; stops (false)
// when it answers false or a statement fails.
bool scan_outcomes(sqlite3 *db, const std::function<bool(const OutcomeRow &)> &each, std::string &error) {
  Statement s(db,
              "SELECT u.name, COALESCE(u.chain, ''), u.seq, u.sectors, r.sec_num, r.runtime, r.host, r.added_at, "
              "r.p_cnt, r.workpoint, r.primepoint, r.checksum, u.est_cpu_s FROM units u JOIN results r "
              "ON r.unit = u.name WHERE r.id = (SELECT MIN(id) FROM results WHERE unit = u.name AND well_formed = 1) "
              "ORDER BY u.chain, u.seq IS NULL, u.seq, u.rowid");
  if (!s.ok(error)) return false;
  while (s.row()) {
    OutcomeRow row;
    UnitOutcome &o = row.outcome;
    o.unit = s.column_text(0);
    o.chain = s.column_text(1);
    o.seq = s.column_null(2) ? -1 : s.column_int(2);
    row.walked_known = !s.column_null(3) && !s.column_null(4);
    if (row.walked_known) o.sectors_walked = sectors_walked(s.column_int(3), s.column_int(4));
    o.cpu_seconds = s.column_null(5) ? 0 : s.column_real(5);
    o.host = s.column_text(6);
    o.added_at = s.column_null(7) ? 0 : s.column_int(7);
    for (int k = 0; k < 4; ++k) row.counters[k] = s.column_int(8 + k);
    o.estimated_cpu_seconds = s.column_null(12) ? 0 : s.column_real(12);
    if (!each(row)) return false;
  }
  if (!s.done(error)) return false;
  return true;
}

// Sums that stop at the largest value rather than wrap or fail: a counter
// that passed every check but no honest run reaches (the checksum has no
// bound from above) must not stop the status or the campaign page for
// good. Counters are never negative.
bool add_to(long long &sum, long long v, std::string &) {
  if (__builtin_add_overflow(sum, v, &sum)) sum = LLONG_MAX;
  return true;
}

// The figures one outcome adds, and the CPU time and sectors behind the
// CPU per sector (outcomes whose run time is known).
struct FigureSums {
  StatusFigures *figures;
  double timed_cpu = 0;
  long long timed_sectors = 0;
  bool add(const OutcomeRow &row, std::string &error) {
    long long *const sums[4] = {&figures->p_cnt, &figures->workpoint, &figures->primepoint, &figures->checksum};
    for (int k = 0; k < 4; ++k)
      if (!add_to(*sums[k], row.counters[k], error)) return false;
    if (!add_to(figures->sectors_walked, row.outcome.sectors_walked, error)) return false;
    figures->cpu_seconds += row.outcome.cpu_seconds;
    if (row.outcome.cpu_seconds > 0 && row.walked_known && row.outcome.sectors_walked > 0) {
      timed_cpu += row.outcome.cpu_seconds;
      timed_sectors += row.outcome.sectors_walked;
    }
    return true;
  }
  void finish() {
    figures->cpu_seconds_per_sector = timed_sectors > 0 ? timed_cpu / static_cast<double>(timed_sectors) : 0;
  }
};

// The first `n` lines of `text`, each without its line feed.
std::vector<std::string> first_lines(const std::string &text, size_t n) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (lines.size() < n && at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

}  // namespace

double Ledger::cpu_per_sector() {
  StatusFigures figures;
  FigureSums sums{&figures};
  std::string error;
  if (!scan_outcomes(
          db_, [&](const OutcomeRow &row) { return sums.add(row, error); }, error))
    return 0;
  sums.finish();
  return figures.cpu_seconds_per_sector;
}

bool Ledger::read_snapshot(const std::function<bool()> &reads, std::string &error) {
  // A savepoint outside a transaction begins a deferred one: the reads
  // that follow share one lock on one state of the file.
  if (!exec(db_, "SAVEPOINT read_snapshot", error)) return false;
  const bool ok = reads();
  std::string release_error;
  if (!exec(db_, "RELEASE read_snapshot", release_error) && ok) {
    error = release_error;
    return false;
  }
  return ok;
}

bool Ledger::status(LedgerStatus &status, std::string &error) {
  return read_snapshot([&] { return read_status(status, error); }, error);
}

bool Ledger::read_status(LedgerStatus &status, std::string &error) {
  status = LedgerStatus();
  std::map<std::string, ChainStatus> chains;
  Statement units(db_,
                  "SELECT COALESCE(u.chain, ''), COUNT(*), SUM(u.state = 'done'), SUM(u.state = 'failed'), "
                  "SUM(u.state = 'planned'), "
                  "(SELECT f.start_state || char(10) || f.start_path FROM units f WHERE f.chain = u.chain "
                  "AND f.seq IS NOT NULL ORDER BY f.seq LIMIT 1) "
                  "FROM units u GROUP BY 1");
  while (units.row()) {
    ChainStatus &c = chains[units.column_text(0)];
    c.name = units.column_text(0);
    c.figures.units = units.column_int(1);
    c.figures.done = units.column_int(2);
    c.figures.failed = units.column_int(3);
    c.figures.in_flight = units.column_int(4);
    if (!units.column_null(5)) {
      // The state lines of the first unit, then its path.
      const std::string start = units.column_text(5);
      const std::vector<std::string> bounds = first_lines(start, 2);
      if (bounds.size() == 2) c.upper_bound = bounds[0], c.lower_bound = bounds[1];
      c.start_path = start.substr(start.rfind('\n') + 1);
    }
  }
  if (!units.done(error)) return false;
  std::map<std::string, FigureSums> chain_sums;
  for (auto &c : chains) chain_sums[c.first].figures = &c.second.figures;
  FigureSums total{&status.total};
  const bool scanned = scan_outcomes(
      db_,
      [&](const OutcomeRow &row) {
        FigureSums &chain = chain_sums[row.outcome.chain];
        if (chain.figures == nullptr) return true;  // a result whose unit row went missing counts nowhere
        return chain.add(row, error) && total.add(row, error);
      },
      error);
  if (!scanned) return false;
  std::vector<Gap> gaps;
  std::vector<Hole> holes;
  if (!find_gaps(gaps, error) || !find_holes(holes, error)) return false;
  for (const Gap &g : gaps) ++chains[g.chain].figures.gaps;
  for (const Hole &h : holes) ++chains[h.chain].figures.gaps;
  std::vector<double> ratios = estimate_ratios(0);
  std::sort(ratios.begin(), ratios.end());
  EstimateFigures &e = status.estimates;
  e.estimated_results = static_cast<long long>(ratios.size());
  if (!ratios.empty()) e.median = quantile(ratios, 0.5), e.p10 = quantile(ratios, 0.1), e.p90 = quantile(ratios, 0.9);
  // The share of a forecast walk done: the estimates of its plan's units
  // whose range is walked (done, and no gap left behind) over the whole,
  // which is the forecast until the walk has ended (a result reached its
  // end), and the plan's units from then on. So the work left in gaps
  // keeps the share below 1, and a walk covered to its end reads as done.
  // Gap units price again a part of the unit whose gap they close and add
  // nothing.
  std::map<std::string, double> stopped_short;  // by chain: estimates of plan units done with a gap open
  Statement estimate_of(db_, "SELECT est_cpu_s FROM units WHERE name = ?1 AND est_cpu_s > 0");
  for (const Gap &g : gaps) {
    if (g.kind != "short") continue;
    if (estimate_of.reset().text(1, g.unit).row())
      stopped_short[g.chain] += estimate_of.column_real(0);
    else if (!estimate_of.done(error))
      return false;
  }
  Statement forecasts(db_,
                      "SELECT f.chain, f.est_cpu_s, f.sectors, "
                      "(SELECT SUM(u.est_cpu_s) FROM units u WHERE u.chain = f.chain AND u.seq IS NOT NULL "
                      "AND u.state = 'done' AND u.est_cpu_s > 0), "
                      "(SELECT SUM(u.est_cpu_s) FROM units u WHERE u.chain = f.chain AND u.seq IS NOT NULL "
                      "AND u.est_cpu_s > 0), "
                      "EXISTS (SELECT 1 FROM units u JOIN results r ON r.unit = u.name WHERE u.chain = f.chain "
                      "AND r.well_formed = 1 AND r.path = '') FROM forecasts f");
  double estimated_done = 0, whole_done = 0;
  while (forecasts.row()) {
    const std::string chain = forecasts.column_text(0);
    const double forecast = forecasts.column_real(1), planned = forecasts.column_real(4);
    const double done = forecasts.column_real(3) - stopped_short[chain];
    const double whole = forecasts.column_int(5) != 0 ? planned : forecast;
    e.forecast_cpu_s += forecast;
    e.forecast_sectors += forecasts.column_int(2);
    estimated_done += done;
    whole_done += whole;
    const auto c = chains.find(chain);
    if (c != chains.end() && forecast > 0)
      c->second.forecast_cpu_s = forecast, c->second.share_done = whole > 0 ? done / whole : 0;
  }
  if (!forecasts.done(error)) return false;
  if (e.forecast_cpu_s > 0) e.share_done = whole_done > 0 ? estimated_done / whole_done : 0;
  // Each finding line once, however many results reported it.
  Statement verdicts(db_, (std::string("SELECT SUM(v.verdict IS NULL), SUM(v.verdict = 'semiperfect'), "
                                       "SUM(v.verdict = 'weird'), SUM(v.verdict IN ") +
                           BOGUS_VERDICTS +
                           "), SUM(v.verdict = 'undecided') "
                           "FROM (SELECT DISTINCT line FROM findings) f "
                           "LEFT JOIN verifications v ON v.line = f.line")
                              .c_str());
  if (!verdicts.first_row(error)) return false;
  FindingFigures &v = status.findings;
  long long *const counts[5] = {&v.unverified, &v.semiperfect, &v.weird, &v.bogus, &v.undecided};
  for (int k = 0; k < 5; ++k) *counts[k] = verdicts.column_int(k);
  for (auto &c : chains) {
    chain_sums[c.first].finish();
    StatusFigures &f = c.second.figures;
    StatusFigures &t = status.total;
    t.units += f.units, t.done += f.done, t.failed += f.failed, t.in_flight += f.in_flight, t.gaps += f.gaps;
    status.chains.push_back(c.second);
  }
  total.finish();
  return read_checking(status.checking, status.total.done, status.total.cpu_seconds, error);
}

bool Ledger::outcomes(std::vector<UnitOutcome> &outcomes, std::string &error) {
  outcomes.clear();
  return scan_outcomes(
      db_,
      [&](const OutcomeRow &row) {
        outcomes.push_back(row.outcome);
        return true;
      },
      error);
}

bool Ledger::findings(std::vector<FindingRecord> &findings, std::string &error) {
  findings.clear();
  Statement s(db_,
              "SELECT f.unit, f.result_id, f.host, f.file, f.line, v.verdict, v.certificate, v.detail, v.seconds "
              "FROM findings f LEFT JOIN verifications v ON v.line = f.line ORDER BY f.id");
  while (s.row()) {
    FindingRecord f;
    f.unit = s.column_text(0);
    f.result_id = s.column_text(1);
    f.host = s.column_text(2);
    f.file = s.column_text(3);
    f.line = s.column_text(4);
    if (!s.column_null(5)) {
      f.verdict = s.column_text(5);
      f.certificate = s.column_text(6);
      f.detail = s.column_text(7);
      f.seconds = s.column_null(8) ? 0 : s.column_real(8);
    }
    findings.push_back(f);
  }
  if (!s.done(error)) return false;
  return true;
}

bool Ledger::malformed_by_host(std::map<std::string, long long> &counts, std::string &error) {
  counts.clear();
  Statement s(db_, "SELECT host, COUNT(*) FROM results WHERE well_formed = 0 GROUP BY host");
  while (s.row()) counts[s.column_text(0)] = s.column_int(1);
  if (!s.done(error)) return false;
  return true;
}

bool Ledger::find_gaps(std::vector<Gap> &gaps, std::string &error) {
  struct Outcome {
    bool has = false;
    std::string state, path;
    long long sec_num = 0;
  };
  // Prepared once and run again for every unit (a ledger may hold hundreds
  // of thousands).
  Statement outcome(db_,
                    "SELECT state, path, sec_num FROM results WHERE unit = ?1 AND well_formed = 1 ORDER BY id LIMIT 1");
  Statement closers(db_, "SELECT name, start_path, state, est_cpu_s FROM units WHERE closes = ?1 ORDER BY rowid");
  Statement next(db_, "SELECT start_state, start_path FROM units WHERE chain = ?1 AND seq = ?2");
  auto outcome_of = [&](const std::string &unit) {
    Outcome o;
    Statement &s = outcome;
    if (s.reset().text(1, unit).step() == SQLITE_ROW) {
      o.has = true;
      o.state = s.column_text(0);
      o.path = s.column_text(1);
      o.sec_num = s.column_null(2) ? -1 : s.column_int(2);
    }
    return o;
  };
  Statement units(db_,
                  "SELECT name, chain, seq, state, start_state, start_path, sectors FROM units "
                  "WHERE seq IS NOT NULL ORDER BY chain, seq");
  if (!units.ok(error) || !outcome.ok(error) || !closers.ok(error) || !next.ok(error)) return false;
  while (units.step() == SQLITE_ROW) {
    Gap g;
    g.unit = units.column_text(0);
    g.chain = units.column_text(1);
    const long long seq = units.column_int(2);
    const std::string state = units.column_text(3);
    g.unit_state = units.column_text(4);
    g.unit_sectors = units.column_int(6);
    Outcome o = outcome_of(g.unit);
    bool from_result = o.has;
    if (o.has) {
      g.kind = "short";
      g.from_state = o.state;
      g.reached_path = o.path;
    } else if (state == "failed") {
      g.kind = "failed";
      g.from_state = g.unit_state;
      g.reached_path = units.column_text(5);
    } else {
      continue;  // in flight
    }
    // Gap units already made for it carry the walk on from where it got to.
    closers.reset().text(1, g.unit);
    while (closers.step() == SQLITE_ROW) {
      ++g.closers;
      if (closers.column_text(1) != g.reached_path) continue;
      const Outcome c = outcome_of(closers.column_text(0));
      if (c.has) {
        from_result = true;
        o = c;
        g.from_state = c.state;
        g.reached_path = c.path;
        g.kind = "short";
        g.closer.clear();
        g.closer_est_cpu_s = -1;
      } else if (closers.column_text(2) != "failed") {
        g.closer = closers.column_text(0);
        g.closer_est_cpu_s = closers.column_null(3) ? -1 : closers.column_real(3);
      }
    }
    if (next.reset().text(1, g.chain).integer(2, seq + 1).step() == SQLITE_ROW) {
      g.has_target = true;
      g.target_state = next.column_text(0);
      g.target_path = next.column_text(1);
      if (from_result && g.reached_path == g.target_path) continue;
    } else if (from_result && (o.sec_num == 0 || o.path.empty())) {
      continue;  // the last unit of its plan, ended by its sectors or by the end of the walk
    }
    gaps.push_back(g);
  }
  return true;
}

bool Ledger::find_holes(std::vector<Hole> &holes, std::string &error) {
  // A candidate with too many divisors for the worker stays a hole in the
  // campaign until it is verified (semiperfect closes it; weird raises the
  // alert; a bogus line names no candidate).
  Statement s(db_,
              "SELECT f.line, (SELECT unit FROM findings WHERE line = f.line ORDER BY id LIMIT 1), "
              "(SELECT COALESCE(u.chain, '') FROM findings g JOIN units u ON u.name = g.unit "
              "WHERE g.line = f.line ORDER BY g.id LIMIT 1) "
              "FROM findings f LEFT JOIN verifications v ON v.line = f.line "
              "WHERE f.line LIKE '%: too many divisors' AND (v.line IS NULL OR v.verdict = 'undecided') "
              "GROUP BY f.line ORDER BY MIN(f.id)");
  if (!s.ok(error)) return false;
  while (s.step() == SQLITE_ROW) {
    const std::string line = s.column_text(0);
    holes.push_back({s.column_text(1), s.column_text(2), line.substr(0, line.rfind(':'))});
  }
  return true;
}

bool Ledger::lines_to_verify(double limit_seconds, std::vector<LineToVerify> &lines, std::string &error) {
  // Agreed findings first (reported by a unit's recorded outcome, which the
  // vote made canonical), then the others a round at a time, one line of
  // each host a round, each host's in the order recorded: a host that sends
  // a flood of lines holds back only its own.
  Statement s(db_,
              "SELECT line, host FROM (SELECT p.line, p.host, p.agreed, p.first_id, "
              "ROW_NUMBER() OVER (PARTITION BY p.agreed, p.host ORDER BY p.first_id) AS round FROM "
              "(SELECT f.line, MIN(f.id) AS first_id, "
              "(SELECT g.host FROM findings g WHERE g.line = f.line ORDER BY g.id LIMIT 1) AS host, "
              "MAX(EXISTS (SELECT 1 FROM results r WHERE r.unit = f.unit AND r.result_id = f.result_id "
              "AND r.well_formed = 1)) AS agreed "
              "FROM findings f LEFT JOIN verifications v ON v.line = f.line "
              "WHERE v.line IS NULL OR (v.verdict = 'undecided' AND v.limit_seconds < ?1) "
              "GROUP BY f.line) p) ORDER BY agreed DESC, round, first_id");
  s.real(1, limit_seconds);
  while (s.row()) lines.push_back(LineToVerify{s.column_text(0), s.column_text(1)});
  if (!s.done(error)) return false;
  return true;
}

bool Ledger::reports_of(const std::string &line, std::vector<FindingRecord> &reports, std::string &error) {
  Statement r(db_, "SELECT unit, result_id, host FROM findings WHERE line = ?1 ORDER BY id");
  r.text(1, line);
  while (r.row()) {
    FindingRecord f;
    f.unit = r.column_text(0);
    f.result_id = r.column_text(1);
    f.host = r.column_text(2);
    f.line = line;
    reports.push_back(f);
  }
  if (!r.done(error)) return false;
  return true;
}

bool Ledger::record_verification(const std::string &line, const std::string &verdict, const std::string &certificate,
                                 const std::string &detail, double seconds, double limit_seconds, std::string &error) {
  Transaction t(db_);
  Statement w(db_,
              "INSERT OR REPLACE INTO verifications (line, verdict, certificate, detail, seconds, limit_seconds, "
              "verified_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, strftime('%Y-%m-%d %H:%M:%S', 'now'))");
  w.text(1, line).text(2, verdict).text(4, detail).real(5, seconds).real(6, limit_seconds);
  if (certificate.empty())
    w.null(3);
  else
    w.text(3, certificate);
  if (!t.begin(error)) return false;
  if (!w.run(error)) return false;
  return t.commit(error);
}

bool Ledger::planned_unit(const std::string &unit, bool &known, bool &has_bytes, std::string &bytes,
                          std::string &error) {
  Statement s(db_, "SELECT start_state FROM units WHERE name = ?1");
  const int step = s.text(1, unit).step();
  known = step == SQLITE_ROW;
  has_bytes = known && !s.column_null(0);
  if (has_bytes) bytes = s.column_text(0);
  return known || s.done(error);
}

bool Ledger::units(std::vector<LedgerUnit> &out, std::string &error) {
  Statement s(db_,
              "SELECT name, chain, seq, closes, file, start_state, sectors, state, est_cpu_s FROM units "
              "ORDER BY chain, seq IS NULL, seq, rowid");
  if (!s.ok(error)) return false;
  out.clear();
  while (s.row()) {
    LedgerUnit u;
    u.name = s.column_text(0);
    u.chain = s.column_text(1);
    u.seq = s.column_null(2) ? -1 : s.column_int(2);
    u.closes = s.column_text(3);
    u.file = s.column_text(4);
    u.start_state = s.column_text(5);
    u.sectors = s.column_null(6) ? 0 : s.column_int(6);
    u.state = s.column_text(7);
    u.est_cpu_s = s.column_null(8) ? -1 : s.column_real(8);
    out.push_back(u);
  }
  if (!s.done(error)) return false;
  return true;
}

bool Ledger::open_gaps(long long &gaps, long long &holes, std::string &error) {
  std::vector<Gap> g;
  std::vector<Hole> h;
  if (!find_gaps(g, error) || !find_holes(h, error)) return false;
  gaps = static_cast<long long>(g.size());
  holes = static_cast<long long>(h.size());
  return true;
}
