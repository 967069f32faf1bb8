// abundia-grid forecast: the estimated CPU of the whole walk from a start,
// kept in the ledger for its chain when one is given.
#include "tools/cli/commands.h"

#include <gmp.h>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/common/exit_status.h"
#include "tools/common/result_file.h"
#include "tools/ledger/ledger.h"
#include "tools/plan/forecast.h"

namespace {

// Forecasts the walk from one start file, prints it as a CSV header and one row, and with --db
// also records it for the chain. The ledger is opened before the forecast is made and written only
// after the row has been flushed, so a failed record can follow a complete row.
const char *const COMMAND = "forecast";

}  // namespace

int forecast_command(Args a) {
  std::string db, chain, error;
  // The calls in the condition do the work; the options may come in either order, and a repeated
  // one replaces the earlier value.
  while (a.option("--db", db, error) || a.option("--chain", chain, error)) {
  }
  if (!error.empty() || a.unknown_option(error)) return usage(COMMAND, error);
  const std::vector<std::string> rest = a.rest();
  // The two empty() results differ when just one of --db and --chain has a value.
  if (rest.size() != 1 || db.empty() != chain.empty())
    return usage(COMMAND, "forecast needs one start file (and --db with --chain, or neither)");
  StateRecord start;
  Ledger ledger;
  if (!db.empty() && !open_ledger(ledger, db)) return STATUS_FAILED;
  if (!read_unit(rest[0], start, error)) return fail(error);
  Forecast f;
  if (!forecast_walk(start, f, error)) return fail(error);
  char upper[128];
  gmp_snprintf(upper, sizeof upper, "%Zd", start.upperbound);
  std::printf(
      "upperbound,start_path,sectors,est_cpu_s,uncertainty_s,sampling_error_s,sectors_estimated,estimate_cpu_s\n");
  std::printf("%s,%s,%llu,%.1f,%.1f,%.1f,%llu,%.1f\n", upper, path_text(start).c_str(),
              static_cast<unsigned long long>(f.sectors), f.est_cpu_s, f.uncertainty_s, f.sampling_error_s,
              static_cast<unsigned long long>(f.sectors_estimated), f.estimate_cpu_s);
  if (std::fflush(stdout) != 0) return fail("can't write the forecast");
  if (!db.empty() && !ledger.record_forecast(chain, path_text(start), f.sectors, f.est_cpu_s, f.uncertainty_s, error))
    return fail(error);
  return STATUS_OK;
}
