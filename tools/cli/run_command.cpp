// abundia-grid run: a whole campaign on this machine.
#include "tools/cli/commands.h"

#include <unistd.h>
#include <cstdlib>
#include <string>
#include <vector>

#include "state/decimal.h"
#include "tools/run/run.h"

namespace {

// Turns the options and the environment into one RunRequest and hands it to run_campaign, whose
// return value becomes the exit status. Everything is checked before that call, so a wrong command
// line starts no campaign.
const char *const COMMAND = "run";

// The worker beside this program.
std::string worker_beside_me() {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  // Without a path of its own to go by, the bare name is used.
  if (n <= 0) return "abundia";
  // readlink writes no closing zero, so the length has to come from n.
  const std::string path(self, static_cast<size_t>(n));
  // /opt/grid/abundia-grid gives /opt/grid/abundia.
  return path.substr(0, path.rfind('/') + 1) + "abundia";
}

}  // namespace

int run_command(Args a) {
  RunRequest r;
  std::string db = env_ledger(), jobs, sectors, cpu, to, verify_limit, error;
  const char *worker = std::getenv("ABUNDIA_BIN");
  // An empty ABUNDIA_BIN counts as not set; --worker, read later, replaces either choice.
  r.worker = worker != nullptr && *worker != 0 ? worker : worker_beside_me();
  for (;;) {
    if (a.option("--db", db, error) || a.option("--jobs", jobs, error) || a.option("--sectors", sectors, error) ||
        a.option("--cpu", cpu, error) || a.option("--to", to, error) || a.option("--worker", r.worker, error) ||
        a.option("--dir", r.dir, error) || a.option("--verify-limit", verify_limit, error))
      continue;
    if (!error.empty() || a.unknown_option(error)) return usage(COMMAND, error);
    break;
  }
  const std::vector<std::string> rest = a.rest();
  if (db.empty()) return usage(COMMAND, "run needs a ledger: give --db FILE or set ABUNDIA_LEDGER");
  // The sum is 1 for one start file alone or --to alone. This also makes rest[0] valid below when
  // --to is absent.
  if (rest.size() + (to.empty() ? 0 : 1) != 1) return usage(COMMAND, "run needs one start file, or --to BOUND");
  uint64_t v = 0;
  if (!jobs.empty() && (!parse_u64(jobs, v) || v < 1 || v > 4096))
    return usage(COMMAND, ("--jobs " + jobs + ": give the number of workers at once, at least 1").c_str());
  // 0 when --jobs is not given; otherwise 1 to 4096, which fits in unsigned.
  r.jobs = static_cast<unsigned>(v);
  if (!sectors.empty() && (!parse_u64(sectors, v) || v < 1))
    return usage(COMMAND, ("--sectors " + sectors + ": give the number of sectors per unit, at least 1").c_str());
  // v may still hold the number of jobs here, so it is used only when --sectors was given.
  r.sectors = sectors.empty() ? 0 : v;
  if (!sectors.empty() && !cpu.empty()) return usage(COMMAND, "run cuts units by --sectors or by --cpu, not both");
  if (!cpu.empty() && !seconds(cpu, r.cpu))
    return usage(COMMAND, ("--cpu " + cpu + ": give the CPU seconds of a unit, a number above 0").c_str());
  if (!verify_limit.empty() && !seconds(verify_limit, r.verify_seconds))
    return usage(COMMAND,
                 ("--verify-limit " + verify_limit + ": give the CPU seconds for a finding, a number above 0").c_str());
  if (!to.empty()) {
    r.to = bound_digits(to);
    if (r.to.empty())
      return usage(COMMAND, ("--to " + to + ": give a positive whole number, as digits or like 1e13").c_str());
  } else {
    r.start_file = rest[0];
  }
  r.ledger = db;
  r.live = isatty(2) != 0;
  return run_campaign(r);
}
