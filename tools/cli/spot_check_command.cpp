// abundia-grid spot-check: a result checked without a second one, by
// re-walking stretches of its trail in a scratch directory of its own.
#include "tools/cli/commands.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "state/decimal.h"
#include "state/run_files.h"
#include "tools/campaign/single_result.h"
#include "tools/common/exit_status.h"
#include "tools/ledger/ledger.h"
#include "tools/validate/spot_check.h"

namespace {

const char *const COMMAND = "spot-check";

// The scratch directory the re-walk runs in: the walk appends the findings
// it meets to the working directory's findings file. Made under $TMPDIR (or
// /tmp) and entered; on leaving, emptied, left and removed.
class ScratchDir {
 public:
  bool enter(std::string &error) {
    const char *tmp = std::getenv("TMPDIR");
    path_ = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/abundia-spot-check-XXXXXX";
    back_ = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (back_ < 0 || mkdtemp(&path_[0]) == nullptr || chdir(path_.c_str()) != 0) {
      error = std::string("can't make a scratch directory: ") + std::strerror(errno);
      return false;
    }
    entered_ = true;
    return true;
  }
  ~ScratchDir() {
    if (entered_) {
      std::remove((path_ + "/" + FINDINGS_NAME).c_str());
      if (fchdir(back_) == 0) rmdir(path_.c_str());
    }
    if (back_ >= 0) close(back_);
  }

 private:
  std::string path_;
  int back_ = -1;
  bool entered_ = false;
};

// An absolute path for `path`, so that it still names the file from the
// scratch directory; joined to the working directory when it cannot be
// resolved (a file that is not there: its read then fails and says so).
std::string absolute(const std::string &path) {
  char *resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) {
    // Not there (yet): a ledger is made when first opened.
    char *here = getcwd(nullptr, 0);
    const std::string joined =
        here != nullptr && !path.empty() && path[0] != '/' ? std::string(here) + "/" + path : path;
    std::free(here);
    return joined;
  }
  const std::string r = resolved;
  std::free(resolved);
  return r;
}

// A seed nobody can guess from the result: from the system's random source.
bool random_seed(uint64_t &seed) {
  FILE *f = std::fopen("/dev/urandom", "rb");
  if (f == nullptr) return false;
  const bool ok = std::fread(&seed, sizeof seed, 1, f) == 1;
  std::fclose(f);
  return ok;
}

// The CPU seconds this process has used so far.
double cpu_seconds_used() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int spot_check_command(Args a) {
  const double cpu_at_start = cpu_seconds_used();
  SpotCheckRequest request;
  std::string extra, seed, findings, error, share, db;
  SpotCheckRecord record;
  double least_share = 0;
  bool seeded = false;
  for (;;) {
    if (a.option("--least-share", share, error)) {
      char *end = nullptr;
      least_share = std::strtod(share.c_str(), &end);
      if (share.empty() || *end != '\0' || !(least_share >= 0 && least_share <= 1))
        return usage(COMMAND, "--least-share needs a share from 0 to 1");
      continue;
    }
    if (a.option("--db", db, error) || a.option("--result-id", record.result_id, error) ||
        a.option("--host", record.host, error))
      continue;
    if (a.option("--extra", extra, error)) {
      uint64_t n = 0;
      if (!parse_u64(extra, n) || n > 1000000) return usage(COMMAND, "--extra needs a whole number of stretches");
      request.extra = static_cast<size_t>(n);
      continue;
    }
    if (a.option("--seed", seed, error)) {
      if (!parse_u64(seed, request.seed)) return usage(COMMAND, "--seed needs a whole number below 2^64");
      seeded = true;
      continue;
    }
    if (a.option("--findings", findings, error)) continue;
    if (a.flag("--all")) {
      request.all = true;
      continue;
    }
    if (!error.empty() || a.unknown_option(error)) return usage(COMMAND, error);
    break;
  }
  const std::vector<std::string> rest = a.rest();
  if (rest.size() != 3) return usage(COMMAND, "spot-check needs a unit, a result and its trail");
  if (seeded && request.all) return usage(COMMAND, "spot-check takes --seed or --all, not both");
  if (!db.empty() && record.result_id.empty()) return usage(COMMAND, "spot-check --db needs --result-id");
  if (!seeded && !request.all && !random_seed(request.seed)) return fail("can't read /dev/urandom for a seed");
  if (!db.empty()) db = absolute(db);  // the check runs in a scratch directory
  request.unit_path = absolute(rest[0]);
  request.result_path = absolute(rest[1]);
  request.trail_path = absolute(rest[2]);
  if (!findings.empty()) request.findings_path = absolute(findings);
  ScratchDir scratch;
  if (!scratch.enter(error)) {
    std::fprintf(stderr, "abundia-grid: %s\n", error.c_str());
    return STATUS_TRANSIENT;
  }
  record.unit = rest[0].substr(rest[0].rfind('/') + 1);  // the unit file is named after its unit
  Ledger ledger;
  if (!db.empty() && !open_ledger(ledger, db)) return STATUS_TRANSIENT;
  const SingleResultVerdict verdict =
      check_single_result(request, least_share, db.empty() ? nullptr : &ledger, record.unit);
  std::fprintf(verdict.status == STATUS_AGREE ? stdout : stderr, "%s\n", verdict.message.c_str());
  if (db.empty() || verdict.status == STATUS_TRANSIENT) return verdict.status;
  // The verdict and what it cost the server, for the campaign's figures.
  record.agree = verdict.status == STATUS_AGREE;
  record.stretches = static_cast<long long>(verdict.count.walked);
  record.of_stretches = verdict.count.of;
  record.whole = verdict.whole;
  record.cpu_s = cpu_seconds_used() - cpu_at_start;
  record.detail = verdict.message.substr(0, 300);
  if (!ledger.record_spot_check(record, error)) {
    if (!error.empty()) std::fprintf(stderr, "abundia-grid: %s\n", error.c_str());
    return STATUS_TRANSIENT;
  }
  return verdict.status;
}
