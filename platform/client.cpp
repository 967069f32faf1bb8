// Grid-client operations.
#include "platform/client.h"

#include <cstdlib>

#include <boinc_api.h>
#include <filesys.h>

#include "base/run_failure.h"

// Forwards the operations to the BOINC library, turning the checkpoint answer into a bool and a
// failed name lookup into an exception.
void client_start() { boinc_init(); }

std::string resolve_logical(const char *logical) {
  std::string physical;
  // Any nonzero code means no path was found; throwing keeps the caller from opening an unresolved
  // name.
  if (boinc_resolve_filename_s(logical, physical) != 0) throw RunFailure{-1, "can't resolve filename", true};
  return physical;
}

FILE *client_fopen(const char *path, const char *mode) { return boinc_fopen(path, mode); }

int client_rename(const char *from, const char *to) { return boinc_rename(from, to); }

void client_remove(const char *path) { boinc_delete_file(path); }

bool client_time_to_checkpoint() { return boinc_time_to_checkpoint() != 0; }

void client_checkpoint_done() { boinc_checkpoint_completed(); }

void client_report_fraction(double fraction) { boinc_fraction_done(fraction); }

// Both calls get the same status, so the exit code doesn't depend on which one ends the process.
void client_finish(int status) {
  boinc_finish(status);
  // boinc_finish never returns on a real client; make sure of it.
  std::exit(status);
}
