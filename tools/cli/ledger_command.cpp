// abundia-grid ledger: adding results and failures, re-checks, backups,
// the reports, the calibration and the findings' verification.
#include "tools/cli/commands.h"

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "state/decimal.h"
#include "tools/campaign/finding_verification.h"
#include "tools/campaign/gap_units.h"
#include "tools/campaign/unit_names.h"
#include "tools/common/exit_status.h"
#include "tools/common/result_file.h"
#include "tools/common/upload.h"
#include "tools/ledger/ledger.h"
#include "tools/ledger/ledger_backup.h"
#include "tools/report/ledger_csv.h"
#include "tools/report/status_json.h"

namespace {

// Picks one ledger task by the word that follows --db, and lets each branch read its own options
// and arguments from the same Args. The branches share the ledger path, one Ledger object that
// stays closed until a branch opens it, and the error text. Adding results can join a separate
// findings file to a result, which is checked against that result first. Reports and figures go to
// standard output, reasons for a failure to standard error.
const char *const COMMAND = "ledger";

// The findings that the findings file at `findings_file` (err.txt, uploaded
// beside the result `result`) adds to the result's tail: its lines, when
// it is a findings file of the result's range whose first lines the tail
// is, else false with the reason on standard error (the tail's findings are
// then the result's). An absent file adds nothing.
bool earned_findings(const UploadedResult &result, const std::string &findings_file, std::vector<std::string> &lines) {
  if (access(findings_file.c_str(), F_OK) != 0) return false;
  if (!result.well_formed) return false;  // recorded as malformed, without findings
  const ResultFile &r = result.parsed;
  std::string why;
  // From here on `lines` may be filled even when the function returns false, so the caller must
  // use it only after true.
  if (!read_findings_file(findings_file, r.state, lines, why)) {
    std::fprintf(stderr, "%s; only the result's own findings are recorded\n", why.c_str());
    return false;
  }
  if (!tail_of_findings_file(r.findings, lines)) {
    std::fprintf(stderr, "%s: the result's findings are not its first lines; only the result's own are recorded\n",
                 findings_file.c_str());
    return false;
  }
  return true;
}

}  // namespace

int ledger_command(Args a) {
  std::string db = env_ledger(), error;
  // The answer of option is not needed here: without --db the path from the environment stays, and
  // a missing value shows in error. --db is taken once, so a second one is refused as an unknown
  // option.
  if (a.option("--db", db, error); !error.empty() || a.unknown_option(error)) return usage(COMMAND, error);
  if (!a.more()) return usage(COMMAND, "ledger needs a command");
  const std::string command = a.peek();
  // Steps past the task's name, so that the options of the task come next for option and
  // unknown_option.
  ++a.at;
  Ledger ledger;
  if (command == "add") {
    if (a.more() && a.peek() == "--error") {
      // --error itself is not stepped over and becomes rest[0]. MASK is therefore rest[1],
      // BATCH_ID is rest[4], and a full call has five entries, not four.
      const std::vector<std::string> rest = a.rest();
      if (rest.size() != 5) return usage(COMMAND, "add --error needs MASK WU_NAME WU_ID BATCH_ID");
      if (!open_ledger(ledger, db)) return STATUS_FAILED;
      if (!ledger.mark_failed(rest[2], std::strtol(rest[1].c_str(), nullptr, 10), rest[3], rest[4], error))
        return fail(error);
      return STATUS_OK;
    }
    ResultSource source;
    std::string runtime, findings_file;
    bool planned_elsewhere = false;
    // Each pass takes one option, so they may come in any order. An option without its value
    // matches nothing, falls through to the error test and ends the command there.
    for (;;) {
      if (a.option("--result-id", source.result_id, error) || a.option("--host", source.host, error) ||
          a.option("--runtime", runtime, error) || a.option("--findings", findings_file, error))
        continue;
      if (a.more() && a.peek() == "--planned-elsewhere") {
        planned_elsewhere = true;
        ++a.at;
        continue;
      }
      if (!error.empty() || a.unknown_option(error)) return usage(COMMAND, error);
      break;
    }
    // Without --runtime, source.runtime keeps the value it was created with.
    if (!runtime.empty()) source.runtime = std::strtod(runtime.c_str(), nullptr);
    const std::vector<std::string> rest = a.rest();
    if (rest.size() < 2) return usage(COMMAND, "add needs a unit and at least one result file");
    if (!open_ledger(ledger, db)) return STATUS_FAILED;
    std::string unit;
    if (!unit_for(ledger, rest[0], planned_elsewhere, unit, error)) return fail(error);
    if (!findings_file.empty() && rest.size() != 2) return usage(COMMAND, "add --findings takes one result file");
    // Results are added one by one. If the third file fails, the command ends with the first two
    // already added, and nothing here takes them back.
    for (size_t k = 1; k < rest.size(); ++k) {
      UploadedResult result;
      // False ends the command, but a malformed result that could be read goes on to add_result,
      // which records it without findings from the file.
      if (!read_uploaded_result(rest[k], result, error)) return fail(error);
      std::vector<std::string> findings;
      const bool with_file = !findings_file.empty() && earned_findings(result, findings_file, findings);
      // A null pointer stands for no accepted findings file, whether none was named or
      // earned_findings turned it down; the result is added either way.
      if (!ledger.add_result(unit, result, source, error, with_file ? &findings : nullptr)) return fail(error);
    }
    return STATUS_OK;
  }
  if (command == "recheck") {
    if (a.unknown_option(error)) return usage(COMMAND, error);
    const std::vector<std::string> rest = a.rest();
    if (rest.size() != 3) return usage(COMMAND, "recheck needs UNIT RESULT_ID RECHECK_NAME");
    if (!open_ledger(ledger, db)) return STATUS_FAILED;
    return ledger.recheck(rest[0], rest[1], rest[2], error) ? STATUS_OK : fail(error);
  }
  if (command == "backup") {
    if (a.unknown_option(error)) return usage(COMMAND, error);
    const std::vector<std::string> rest = a.rest();
    if (rest.size() != 1) return usage(COMMAND, "backup needs one destination file");
    // This task hands the path to backup_ledger and does not go through open_ledger, so it has to
    // test for an empty path itself.
    if (db.empty()) return usage(COMMAND, "no ledger: give --db FILE or set ABUNDIA_LEDGER");
    long pages = 0;
    if (!backup_ledger(db, rest[0], pages, error)) return fail("backup of " + db + " failed: " + error);
    std::fprintf(stderr, "abundia-grid: ledger %s backed up to %s (%ld pages)\n", db.c_str(), rest[0].c_str(), pages);
    return STATUS_OK;
  }
  if (command == "calibration") {
    // The median of measured over estimated CPU over the recent results:
    // the factor by which new estimates are scaled (1 until there is one).
    std::string recent = "50";
    uint64_t n = 0;
    // The default text goes through the same parse as a given value, so n is 50 without --recent
    // and 20 after --recent 20. Arguments left over are refused.
    if (a.option("--recent", recent, error); !error.empty() || a.more() || !parse_u64(recent, n))
      return usage(COMMAND, "calibration takes only --recent N");
    if (!open_ledger(ledger, db)) return STATUS_FAILED;
    std::printf("%.6f\n", ledger.calibration(n));
    return std::fflush(stdout) == 0 ? STATUS_OK : fail("can't write the calibration");
  }
  if (command == "status" || command == "findings" || command == "gaps") {
    std::string write_dir;
    // The body is empty because the call in the condition already stores the directory; a missing
    // value is caught by the error test below. For status and findings --write is not taken, so it
    // ends as an unknown option.
    if (command == "gaps" && a.option("--write", write_dir, error)) {
    }
    const bool json = command == "status" && a.more() && a.peek() == "--json";
    if (json) ++a.at;
    if (!error.empty() || a.unknown_option(error)) return usage(COMMAND, error);
    if (a.more()) return usage(COMMAND, "unexpected arguments");
    if (!open_ledger(ledger, db)) return STATUS_FAILED;
    bool ok;
    LedgerStatus status;
    if (json) {
      // The whole status is read before any of it is written, so a failed read leaves no
      // half-written JSON on standard output.
      ok = ledger.status(status, error);
      if (ok) write_status_json(status, stdout);
    } else if (command == "status")
      ok = write_status_csv(ledger, stdout, error);
    else if (command == "findings")
      ok = write_findings_csv(ledger, stdout, error);
    else
      ok = write_gaps(ledger, stdout, write_dir, error);
    // The flush is tested before ok, so a report that could not be written is a failure even when
    // the ledger was read without error.
    if (std::fflush(stdout) != 0) return fail("can't write the report");
    return ok ? STATUS_OK : fail(error);
  }
  if (command == "verify") {
    VerifyOptions options;
    // When --alert is not given, this is made from the ledger's path: data/grid.db gives
    // data/WEIRD_NUMBER_FOUND, and grid.db, which has no slash, gives ./WEIRD_NUMBER_FOUND.
    std::string alert;
    double budget = 0;
    if (!verify_options(a, options, &alert, &budget, error) || a.more())
      return usage(COMMAND, error.empty() ? "unexpected arguments" : error.c_str());
    if (!open_ledger(ledger, db)) return STATUS_FAILED;
    // By default the alert file lies beside the ledger, in the project.
    if (alert.empty())
      alert = (db.find('/') == std::string::npos ? "." : db.substr(0, db.rfind('/'))) + "/WEIRD_NUMBER_FOUND";
    if (!verify_findings(ledger, options, budget, alert, stdout, error)) return fail(error);
    return STATUS_OK;
  }
  return usage(COMMAND, ("unknown ledger command '" + command + "'").c_str());
}
