// Entry point of the worker application: attach to the grid client, run the
// work unit and finish with its status. There is no command line:
// everything comes from the work-unit files.
#include <memory>

#include "app/worker.h"
#include "platform/client.h"

int main() {
  client_start();
  const auto state = std::make_unique<SearchState>();
  client_finish(run_worker(*state));
}
