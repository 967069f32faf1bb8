// abundia-grid compare: whether two results of one unit agree, for the
// grid's validator.
#include "tools/cli/commands.h"

#include <cstdio>
#include <string>
#include <vector>

#include "tools/common/exit_status.h"
#include "tools/validate/compare.h"

namespace {

const char *const COMMAND = "compare";

}  // namespace

int compare_command(Args a) {
  std::string error;
  if (a.unknown_option(error)) return usage(COMMAND, error);
  const std::vector<std::string> rest = a.rest();
  if (rest.size() != 2) return usage(COMMAND, "compare needs two result files");
  std::string message;
  const int status = compare_results(rest[0], rest[1], message);
  if (status != STATUS_AGREE) std::fprintf(stderr, "%s\n", message.c_str());
  return status;
}
