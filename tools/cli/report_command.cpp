// abundia-grid report: the campaign page for the project's web site.
#include "tools/cli/commands.h"

#include <unistd.h>
#include <string>

#include "tools/common/exit_status.h"
#include "tools/ledger/ledger.h"
#include "tools/report/report.h"

namespace {

const char *const COMMAND = "report";

}  // namespace

int report_command(Args a) {
  ReportRequest r;
  r.ledger = env_ledger();
  std::string error;
  for (;;) {
    if (a.option("--out", r.out_dir, error) || a.option("--db", r.ledger, error) ||
        a.option("--project-db", r.project_db, error))
      continue;
    if (!error.empty() || a.unknown_option(error)) return usage(COMMAND, error);
    break;
  }
  if (r.out_dir.empty() || a.more()) return usage(COMMAND, "report needs --out DIR and no other arguments");
  // A ledger that is not there is a wrong path, not an empty campaign.
  if (!r.ledger.empty() && access(r.ledger.c_str(), F_OK) != 0) return fail("no ledger at " + r.ledger);
  Ledger ledger;
  if (!open_ledger(ledger, r.ledger)) return STATUS_FAILED;
  const ReportOutcome outcome = write_report(r, ledger);
  if (!outcome.published) return fail(outcome.problem);
  if (!outcome.problem.empty()) return fail("the page was made without all of its parts: " + outcome.problem);
  return STATUS_OK;
}
