// abundia-grid manifest: the units of a plan directory from its manifest, one
// a line, for the grid's work generator, which creates them in batches and
// must not parse the plan's own file itself.
#include "tools/cli/commands.h"

#include <cstdio>
#include <string>
#include <vector>

#include "state/decimal.h"
#include "tools/common/exit_status.h"
#include "tools/common/manifest.h"

namespace {

const char *const COMMAND = "manifest";

}  // namespace

int manifest_command(Args a) {
  std::string from = "0", error;
  bool count = false;
  for (;;) {
    if (a.flag("--count")) {
      count = true;
      continue;
    }
    if (a.option("--from", from, error)) continue;
    if (!error.empty() || a.unknown_option(error)) return usage(COMMAND, error);
    break;
  }
  const std::vector<std::string> rest = a.rest();
  uint64_t first = 0;
  if (rest.size() != 1) return usage(COMMAND, "manifest needs one plan directory");
  if (!parse_u64(from, first)) return usage(COMMAND, "--from needs a unit index (0 for the first), not '" + from + "'");
  Manifest manifest;
  if (!read_manifest(rest[0] + "/" + MANIFEST_NAME, manifest, error)) return fail(error);
  if (count) {
    std::printf("%zu\n", manifest.units.size());
  } else {
    // The estimate as the manifest holds it (to the microsecond), and "-"
    // when the unit has none, so that every line has two fields.
    for (const PlannedUnit &u : manifest.units) {
      if (u.index < first) continue;
      if (u.est_cpu_s >= 0)
        std::printf("%s %.6f\n", u.name.c_str(), u.est_cpu_s);
      else
        std::printf("%s -\n", u.name.c_str());
    }
  }
  return std::fflush(stdout) == 0 ? STATUS_OK : fail("can't write the manifest's units");
}
