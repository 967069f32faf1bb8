// abundia-grid check: whether results are well formed and of their units,
// for the grid's validator, recording their findings in the ledger first.
#include "tools/cli/commands.h"

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "tools/common/exit_status.h"
#include "tools/ledger/ledger.h"
#include "tools/validate/check.h"

namespace {

const char *const COMMAND = "check";

}  // namespace

int check_command(Args a) {
  std::vector<std::string> unit_dirs;
  std::string dir, db, error;
  ResultSource source;
  for (;;) {
    if (a.option("--units", dir, error)) {
      unit_dirs.push_back(dir);
      continue;
    }
    if (a.option("--db", db, error) || a.option("--result-id", source.result_id, error) ||
        a.option("--host", source.host, error))
      continue;
    if (!error.empty() || a.unknown_option(error)) return usage(COMMAND, error);
    break;
  }
  const std::vector<std::string> rest = a.rest();
  std::string message;
  if (unit_dirs.empty()) {
    if (rest.size() != 2 || !db.empty()) return usage(COMMAND, "check needs a unit and a result (or --units)");
    const int status = check_result(rest[0], rest[1], message);
    if (status != STATUS_AGREE) std::fprintf(stderr, "%s\n", message.c_str());
    return status;
  }
  if (rest.empty()) return usage(COMMAND, "check needs a result file");
  Ledger ledger;
  if (!db.empty() && !open_ledger(ledger, db)) return STATUS_TRANSIENT;
  int worst = STATUS_AGREE;
  for (const std::string &result : rest) {
    const std::string unit = unit_name_of_output(result);
    if (unit.empty()) {
      std::fprintf(stderr, "%s: the name does not say its work unit (UNIT_N_rRANDOM_I)\n", result.c_str());
      worst = STATUS_DIFFER;
      continue;
    }
    // The validator sees every result, also those it will reject: their
    // findings go into the ledger first.
    if (!db.empty() && !ledger.add_findings(unit, result, source, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return STATUS_TRANSIENT;
    }
    std::string unit_file;
    for (const std::string &d : unit_dirs)
      if (access((d + "/" + unit).c_str(), F_OK) == 0) unit_file = d + "/" + unit;
    if (unit_file.empty()) {
      std::fprintf(stderr, "%s: work unit %s not found\n", result.c_str(), unit.c_str());
      return STATUS_TRANSIENT;
    }
    const int status = check_result(unit_file, result, message);
    if (status == STATUS_TRANSIENT) {
      std::fprintf(stderr, "%s\n", message.c_str());
      return status;
    }
    if (status != STATUS_AGREE) {
      std::fprintf(stderr, "%s\n", message.c_str());
      worst = status;
    }
  }
  return worst;
}
