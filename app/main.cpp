// Entry point of the worker application: attach to the grid client, run the
// work unit and finish with its status. There is no command line:
// everything comes from the work-unit files.
#include <memory>

#include "app/worker.h"
#include "platform/build_info.h"
#include "platform/client.h"

int main() {
  client_start();
  announce_build();
  const auto state = std::make_unique<SearchState>();
  client_finish(run_worker(*state));
}
