// abundia-grid check: whether results are well formed and of their units,
// for the grid's validator, recording the findings of the valid ones in the
// ledger before the vote.
#include "tools/cli/commands.h"

#include <unistd.h>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/common/exit_status.h"
#include "tools/common/upload.h"
#include "tools/ledger/ledger.h"
#include "tools/validate/check.h"

namespace {

const char *const COMMAND = "check";

}  // namespace

int check_command(Args a) {
  std::vector<std::string> unit_dirs;
  std::string dir, db, error, findings_file, runtime;
  ResultSource source;
  for (;;) {
    if (a.option("--units", dir, error)) {
      unit_dirs.push_back(dir);
      continue;
    }
    if (a.option("--db", db, error) || a.option("--result-id", source.result_id, error) ||
        a.option("--host", source.host, error) || a.option("--findings", findings_file, error))
      continue;
    if (a.option("--runtime", runtime, error)) {
      // The host's own claim, kept only for the figures of what the
      // campaign spent: 0 (unknown) when it is no number of seconds.
      if (!seconds(runtime, source.runtime)) source.runtime = 0;
      continue;
    }
    if (!error.empty() || a.unknown_option(error)) return usage(COMMAND, error);
    break;
  }
  const std::vector<std::string> rest = a.rest();
  std::string message;
  if (unit_dirs.empty()) {
    if (rest.size() != 2 || !db.empty()) return usage(COMMAND, "check needs a unit and a result (or --units)");
    const int status = check_upload(rest[0], rest[1], findings_file, message, nullptr);
    if (status != STATUS_AGREE) std::fprintf(stderr, "%s\n", message.c_str());
    return status;
  }
  if (rest.empty()) return usage(COMMAND, "check needs a result file");
  if (!findings_file.empty() && rest.size() != 1) return usage(COMMAND, "check --findings takes one result file");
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
    std::string unit_file;
    for (const std::string &d : unit_dirs)
      if (access((d + "/" + unit).c_str(), F_OK) == 0) unit_file = d + "/" + unit;
    if (unit_file.empty()) {
      std::fprintf(stderr, "%s: work unit %s not found\n", result.c_str(), unit.c_str());
      return STATUS_TRANSIENT;
    }
    std::vector<std::string> earned;
    const int status = check_upload(unit_file, result, findings_file, message, &earned);
    if (status == STATUS_TRANSIENT) {
      std::fprintf(stderr, "%s\n", message.c_str());
      return status;
    }
    // What the campaign spends: every result judged, valid or not, once.
    if (!db.empty() && !source.result_id.empty() &&
        !ledger.record_checked(unit, source, status == STATUS_AGREE, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return STATUS_TRANSIENT;
    }
    if (status != STATUS_AGREE) {
      // What a refused result claims is only logged, and only so much of
      // it: a flood of finding lines must cost the ledger and the verifier
      // nothing.
      std::string bytes, why;
      const std::string claims = read_upload(result, bytes, why) == UploadRead::Ok ? "; " + claims_summary(bytes) : "";
      std::fprintf(stderr, "%s%s\n", message.c_str(), claims.c_str());
      worst = status;
      continue;
    }
    // Its findings go into the ledger before the vote: a result outvoted
    // later keeps the findings it earned here (a finding must never be lost).
    if (!db.empty() && !ledger.add_findings(unit, result, earned, source, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return STATUS_TRANSIENT;
    }
  }
  return worst;
}
