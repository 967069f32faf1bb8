// Final report: written at the end of the walk and at the early stops.
#include "app/final_report.h"

#include <cstring>
#include <string>

#include <error_numbers.h>

#include "base/run_failure.h"
#include "platform/client.h"
#include "platform/durable_file.h"
#include "search/entry_policy.h"
#include "state/state_file.h"

void end_output(const SearchState &s) {
  const std::string path = resolve_logical(RESULT_NAME);
  int findings_error = 0;
  const DurableWrite w = write_durably(path.c_str(), "wb", [&](FILE *f) {
    write_state(f, s);
    findings_error = write_findings(f, s);
  });
  if (!w.opened)
    fail_run(ERR_FOPEN, "can't open %s (%s) for writing: %s", RESULT_NAME, path.c_str(), std::strerror(w.error));
  if (findings_error != 0) fail_run(ERR_FREAD, "can't read %s: %s", FINDINGS_NAME, std::strerror(findings_error));
  // A result the server never sees whole must not be reported as success.
  if (w.error != 0) fail_run(ERR_FWRITE, "can't write %s (%s): %s", RESULT_NAME, path.c_str(), std::strerror(w.error));
  report_progress(s);
}
