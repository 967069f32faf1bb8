// Entry point of the worker application: attach to the grid client, start
// up, walk the work unit, report and finish. There is no command line:
// everything comes from the work-unit files.
#include <boinc_api.h>

#include "app/build_info.h"
#include "app/client.h"
#include "app/final_report.h"
#include "app/startup.h"
#include "search/search.h"

int main() {
  boinc_init();
  announce_build();
  init();
  search(1);
  end_output();
  finish_run(0);
}
