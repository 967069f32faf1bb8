// Final report: written at the end of the walk and at the early stops.
#include "app/final_report.h"

#include "app/entry_policy.h"
#include "state/run_files.h"

void end_output(const SearchState &s) {
  write_result(s);
  report_progress(s);
}
