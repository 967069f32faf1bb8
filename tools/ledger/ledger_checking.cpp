// What checking the grid's results costs, in the ledger: every result the
// validator judged, and the spot checks of results accepted alone, with the
// server's CPU for them, so that the status can weigh the checking against
// the work it guards.
#include <sqlite3.h>
#include <algorithm>
#include <ctime>
#include <vector>

#include "tools/ledger/ledger.h"
#include "tools/ledger/sqlite_db.h"

// Records validated results and spot checks, and derives from them the figures that weigh checking
// against computing. Each write runs in its own transaction, and a failed insert skips the commit,
// so the transaction's destructor rolls it back. A repeated result that conflicts with a stored
// row is ignored here, whereas a repeated spot check replaces the earlier one. The readers use
// plain queries and tell "no data" apart from a database failure.
bool Ledger::record_checked(const std::string &name, const ResultSource &source, bool valid, std::string &error) {
  Transaction t(db_);
  if (!t.begin(error)) return false;
  Statement insert(db_,
                   "INSERT OR IGNORE INTO checked_results (result_id, unit, host, runtime, valid) "
                   "VALUES (?1, ?2, ?3, ?4, ?5)");
  insert.text(1, source.result_id).text(2, unit_of(name)).text(3, source.host);
  // A runtime that isn't positive is stored as NULL, which SUM skips.
  if (source.runtime > 0)
    insert.real(4, source.runtime);
  else
    insert.null(4);
  return insert.integer(5, valid ? 1 : 0).run(error) && t.commit(error);
}

bool Ledger::record_spot_check(const SpotCheckRecord &c, std::string &error) {
  Transaction t(db_);
  if (!t.begin(error)) return false;
  Statement insert(db_,
                   "INSERT OR REPLACE INTO spot_checks (result_id, unit, host, verdict, stretches, of_stretches, "
                   "whole, cpu_s, detail, checked_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
  insert.text(1, c.result_id).text(2, unit_of(c.unit)).text(3, c.host).text(4, c.agree ? "agree" : "differ");
  insert.integer(5, c.stretches);
  // A negative count is stored as NULL; zero is kept as a real value.
  if (c.of_stretches >= 0)
    insert.integer(6, c.of_stretches);
  else
    insert.null(6);
  insert.integer(7, c.whole ? 1 : 0)
      .real(8, c.cpu_s)
      .text(9, c.detail)
      .integer(10, static_cast<long long>(time(nullptr)));
  return insert.run(error) && t.commit(error);
}

// Both queries are aggregates without GROUP BY, so they give one row even for empty tables, and a
// missing row means a failure. Ratios whose divisor isn't positive keep their default.
bool Ledger::read_checking(CheckingFigures &k, long long units_done, double outcomes_cpu_s, std::string &error) {
  k = CheckingFigures();
  Statement checked(db_, "SELECT COUNT(*), COALESCE(SUM(runtime), 0) FROM checked_results");
  if (!checked.first_row(error)) return false;
  k.results_checked = checked.column_int(0);
  const double hosts_cpu_s = checked.column_real(1);
  // 300 checked results over 200 finished units give 1.5.
  if (units_done > 0) k.results_per_unit = static_cast<double>(k.results_checked) / static_cast<double>(units_done);
  Statement spot(db_,
                 "SELECT COUNT(*), COALESCE(SUM(verdict = 'differ'), 0), COALESCE(SUM(whole), 0), "
                 "COALESCE(SUM(cpu_s), 0) FROM spot_checks");
  if (!spot.first_row(error)) return false;
  k.spot_checks = spot.column_int(0);
  k.spot_checks_failed = spot.column_int(1);
  k.spot_checks_whole = spot.column_int(2);
  k.spot_check_cpu_s = spot.column_real(3);
  // The hosts' reported runtimes come first; the caller's figure stands in only when they sum to
  // nothing.
  k.campaign_cpu_s = hosts_cpu_s > 0 ? hosts_cpu_s : outcomes_cpu_s;
  if (k.campaign_cpu_s > 0) k.check_cpu_share = k.spot_check_cpu_s / k.campaign_cpu_s;
  return true;
}

// Takes the median of the newest rates, so a few odd hosts or poor estimates hardly move it. With
// no usable results it succeeds with a count of 0, which callers must check before using the rate.
bool Ledger::work_per_estimated_second(long long recent, double &rate, long long &count, std::string &error) {
  rate = 0;
  count = 0;
  Statement q(db_,
              "SELECT CAST(r.workpoint AS REAL) / u.est_cpu_s FROM results r JOIN units u ON u.name = r.unit "
              "WHERE r.well_formed = 1 AND u.est_cpu_s > 0 AND u.seq IS NOT NULL ORDER BY r.id DESC LIMIT ?1");
  q.integer(1, recent);
  std::vector<double> rates;
  while (q.row()) rates.push_back(q.column_real(0));
  // The loop ends the same way on the last row and on an error; only this tells them apart.
  if (!q.done(error)) return false;
  if (rates.empty()) return true;
  std::sort(rates.begin(), rates.end());
  const size_t n = rates.size();
  // Sorted rates 1, 2, 9 give 2; rates 1, 2, 4, 9 give (2 + 4) / 2 = 3.
  rate = n % 2 ? rates[n / 2] : (rates[n / 2 - 1] + rates[n / 2]) / 2;
  count = static_cast<long long>(n);
  return true;
}

// An unknown unit, or one without a positive estimate, is a success that leaves -1; false means
// the query itself failed.
bool Ledger::unit_estimate(const std::string &name, double &est_cpu_s, std::string &error) {
  est_cpu_s = -1;
  Statement q(db_, "SELECT est_cpu_s FROM units WHERE name = ?1 AND est_cpu_s > 0");
  q.text(1, name);
  if (q.row()) {
    est_cpu_s = q.column_real(0);
    return true;
  }
  return q.done(error);
}
