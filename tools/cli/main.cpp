// abundia-grid: the operator's program for a campaign. Plans a range into
// chained work units, checks and compares results for the grid's validator,
// and keeps the campaign's ledger for its assimilator.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <unistd.h>
#include <vector>

#include "state/decimal.h"
#include "tools/campaign/finding_verification.h"
#include "tools/campaign/gap_units.h"
#include "tools/campaign/unit_names.h"
#include "tools/common/exit_status.h"
#include "tools/common/result_file.h"
#include "tools/ledger/ledger.h"
#include "tools/ledger/ledger_backup.h"
#include "tools/plan/forecast.h"
#include "tools/plan/plan.h"
#include "tools/plan/plan_snapshot.h"
#include "tools/report/ledger_csv.h"
#include "tools/report/report.h"
#include "tools/report/status_json.h"
#include "tools/run/run.h"
#include "tools/validate/check.h"
#include "tools/validate/compare.h"
#include "tools/verify/verifier.h"

namespace {

const char *const USAGE =
    "usage:\n"
    "  abundia-grid plan --out DIR (--sectors N [--no-estimate] | --cpu SECONDS) --units K [--prefix NAME]\n"
    "                    [--db LEDGER] [START]\n"
    "  abundia-grid forecast [--db LEDGER --chain NAME] START\n"
    "  abundia-grid compare RESULT_A RESULT_B\n"
    "  abundia-grid check UNIT RESULT\n"
    "  abundia-grid check --units DIR [--units DIR...] [--db LEDGER] [--result-id ID] [--host H] RESULT...\n"
    "  abundia-grid ledger [--db LEDGER] add [--result-id ID] [--host H] [--runtime SECONDS] [--planned-elsewhere]\n"
    "                     UNIT RESULT...\n"
    "  abundia-grid ledger [--db LEDGER] add --error MASK WU_NAME WU_ID BATCH_ID\n"
    "  abundia-grid ledger [--db LEDGER] status [--json] | findings | gaps [--write DIR] | calibration [--recent N]\n"
    "  abundia-grid ledger [--db LEDGER] verify [--allow-even] [--limit SECONDS] [--alert FILE]\n"
    "  abundia-grid ledger [--db LEDGER] backup DEST\n"
    "  abundia-grid ledger [--db LEDGER] recheck UNIT RESULT_ID RECHECK_NAME\n"
    "  abundia-grid verify [--allow-even] [--limit SECONDS] [N | FINDING_LINE]...   (none: one a line on standard input)\n"
    "  abundia-grid report --out DIR [--db LEDGER] [--project-db CNF]\n"
    "  abundia-grid run [--db LEDGER] [--jobs N] [--cpu SECONDS | --sectors N] [--worker FILE] [--dir DIR]\n"
    "                   [--verify-limit SECONDS] START | --to BOUND\n"
    "The ledger defaults to $ABUNDIA_LEDGER, the worker to $ABUNDIA_BIN or abundia beside abundia-grid.\n";

int usage(const char *why) {
  std::fprintf(stderr, "abundia-grid: %s\n%s", why, USAGE);
  return STATUS_USAGE;
}

// Options of the form "--name value" before the positional arguments.
struct Args {
  std::vector<std::string> items;
  size_t at = 0;
  bool more() const { return at < items.size(); }
  const std::string &peek() const { return items[at]; }
  bool option(const char *name, std::string &value, std::string &error) {
    if (!more() || peek() != name) return false;
    if (at + 1 >= items.size()) {
      error = std::string(name) + " needs a value";
      return false;
    }
    value = items[at + 1];
    at += 2;
    return true;
  }
  std::vector<std::string> rest() const { return std::vector<std::string>(items.begin() + static_cast<long>(at), items.end()); }
};

// A positive decimal number of seconds, written in full (no trailing text).
bool seconds(const std::string &s, double &v) {
  if (s.empty() || s.size() > 30) return false;
  for (char c : s)
    if ((c < '0' || c > '9') && c != '.' && c != 'e' && c != 'E' && c != '+' && c != '-') return false;
  char *end = nullptr;
  v = std::strtod(s.c_str(), &end);
  return end == s.c_str() + s.size() && std::isfinite(v) && v > 0 && v <= 1e9;
}

bool open_ledger(Ledger &ledger, const std::string &path) {
  std::string error;
  if (path.empty()) {
    std::fprintf(stderr, "abundia-grid: no ledger: give --db FILE or set ABUNDIA_LEDGER\n");
    return false;
  }
  if (!ledger.open(path, error)) {
    std::fprintf(stderr, "abundia-grid: %s\n", error.c_str());
    return false;
  }
  return true;
}

// A positive number of seconds, as --limit takes it.
bool seconds_of(const std::string &text, double &seconds) {
  char *end = nullptr;
  seconds = std::strtod(text.c_str(), &end);
  return !text.empty() && *end == '\0' && seconds > 0;
}

int fail(const std::string &error) {
  std::fprintf(stderr, "abundia-grid: %s\n", error.c_str());
  return STATUS_FAILED;
}

std::string env_ledger() {
  const char *p = std::getenv("ABUNDIA_LEDGER");
  return p ? p : "";
}

int cmd_plan(Args a) {
  PlanRequest r;
  std::string db, units, error;
  std::string sectors = "\x01", cpu = "\x01";  // not given
  r.prefix = "abundia";
  for (;;) {
    if (a.more() && a.peek() == "--no-estimate") {
      r.estimate = false;
      ++a.at;
      continue;
    }
    if (a.option("--out", r.out_dir, error) || a.option("--sectors", sectors, error) || a.option("--cpu", cpu, error) ||
        a.option("--units", units, error) || a.option("--prefix", r.prefix, error) || a.option("--db", db, error))
      continue;
    if (!error.empty()) return usage(error.c_str());
    break;
  }
  const std::vector<std::string> rest = a.rest();
  const bool by_sectors = sectors != "\x01", by_cpu = cpu != "\x01";
  if (r.out_dir.empty() || by_sectors == by_cpu || !parse_u64(units, r.units) || rest.size() > 1)
    return usage("plan needs --out, --sectors or --cpu, and --units, and at most one start file");
  if (by_sectors && (!parse_u64(sectors, r.sectors) || r.sectors == 0))
    return usage(("--sectors needs a whole number of at least 1, not '" + sectors + "'").c_str());
  if (by_cpu && !seconds(cpu, r.cpu))
    return usage(("--cpu needs a number of seconds above 0, not '" + cpu + "'").c_str());
  if (r.units == 0) return usage("--units needs a whole number of at least 1");
  if (by_cpu && !r.estimate) return usage("--cpu cuts units by their estimates: not with --no-estimate");
  if (rest.size() == 1) r.start_file = rest[0];
  r.progress = isatty(2) != 0;
  Ledger ledger;
  if (!db.empty() && !open_ledger(ledger, db)) return STATUS_FAILED;
  const PlanSnapshot before(r.out_dir);
  std::vector<PlannedUnit> written;
  const bool ok = plan_units(r, written, error);
  if (!db.empty() && !written.empty()) {
    std::string chain = written.front().name.substr(0, written.front().name.rfind('_'));
    std::string db_error, undo_error;
    if (!ledger.record_units(written, r.out_dir, chain, "", db_error)) {
      if (!before.restore(written, undo_error)) return fail(db_error + "; and the plan can't be put back: " + undo_error);
      return fail(db_error + "; the plan is put back as it was");
    }
  }
  if (!ok) return fail(error);
  std::fprintf(stderr, "abundia-grid: %zu units written to %s%s%s\n", written.size(), r.out_dir.c_str(),
               written.empty() ? "" : ", the last ", written.empty() ? "" : written.back().name.c_str());
  if (written.size() < r.units) std::fprintf(stderr, "abundia-grid: the walk ends: no further units\n");
  double estimated = 0;
  for (const PlannedUnit &u : written) estimated += u.est_cpu_s;
  if (!written.empty() && r.estimate)
    std::fprintf(stderr, "abundia-grid: estimated CPU: %.1f s in all, %.1f s per unit (reference host)\n", estimated,
                 estimated / static_cast<double>(written.size()));
  return STATUS_OK;
}

int cmd_forecast(Args a) {
  std::string db, chain, error;
  while (a.option("--db", db, error) || a.option("--chain", chain, error)) {
  }
  if (!error.empty()) return usage(error.c_str());
  const std::vector<std::string> rest = a.rest();
  if (rest.size() != 1 || db.empty() != chain.empty())
    return usage("forecast needs one start file (and --db with --chain, or neither)");
  StateRecord start;
  Ledger ledger;
  if (!db.empty() && !open_ledger(ledger, db)) return STATUS_FAILED;
  if (!read_unit(rest[0], start, error)) return fail(error);
  Forecast f;
  if (!forecast_walk(start, f, error)) return fail(error);
  char upper[128];
  gmp_snprintf(upper, sizeof upper, "%Zd", start.upperbound);
  std::printf("upperbound,start_path,sectors,est_cpu_s,uncertainty_s,sampling_error_s,sectors_estimated,estimate_cpu_s\n");
  std::printf("%s,%s,%llu,%.1f,%.1f,%.1f,%llu,%.1f\n", upper, path_text(start).c_str(),
              static_cast<unsigned long long>(f.sectors), f.est_cpu_s, f.uncertainty_s, f.sampling_error_s,
              static_cast<unsigned long long>(f.sectors_estimated), f.estimate_cpu_s);
  if (std::fflush(stdout) != 0) return fail("can't write the forecast");
  if (!db.empty() &&
      !ledger.record_forecast(chain, path_text(start), f.sectors, f.est_cpu_s, f.uncertainty_s, error))
    return fail(error);
  return STATUS_OK;
}

int cmd_compare(Args a) {
  const std::vector<std::string> rest = a.rest();
  if (rest.size() != 2) return usage("compare needs two result files");
  std::string message;
  const int status = compare_results(rest[0], rest[1], message);
  if (status != STATUS_AGREE) std::fprintf(stderr, "%s\n", message.c_str());
  return status;
}

int cmd_check(Args a) {
  std::vector<std::string> unit_dirs;
  std::string dir, db, error;
  ResultSource source;
  for (;;) {
    if (a.option("--units", dir, error)) {
      unit_dirs.push_back(dir);
      continue;
    }
    if (a.option("--db", db, error) || a.option("--result-id", source.result_id, error) ||
        a.option("--host", source.host, error))
      continue;
    if (!error.empty()) return usage(error.c_str());
    break;
  }
  const std::vector<std::string> rest = a.rest();
  std::string message;
  if (unit_dirs.empty()) {
    if (rest.size() != 2 || !db.empty()) return usage("check needs a unit and a result (or --units)");
    const int status = check_result(rest[0], rest[1], message);
    if (status != STATUS_AGREE) std::fprintf(stderr, "%s\n", message.c_str());
    return status;
  }
  if (rest.empty()) return usage("check needs a result file");
  Ledger ledger;
  if (!db.empty() && !open_ledger(ledger, db)) return STATUS_TRANSIENT;
  int worst = STATUS_AGREE;
  for (const std::string &result : rest) {
    const std::string unit = unit_name_of_output(result);
    if (unit.empty()) {
      std::fprintf(stderr, "%s: the name does not say its work unit (UNIT_N_rRANDOM_I)\n", result.c_str());
      worst = STATUS_DIFFER;
      continue;
    }
    // The validator sees every result, also those it will reject: their
    // findings go into the ledger first.
    if (!db.empty() && !ledger.add_findings(unit, result, source, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return STATUS_TRANSIENT;
    }
    std::string unit_file;
    for (const std::string &d : unit_dirs)
      if (access((d + "/" + unit).c_str(), F_OK) == 0) unit_file = d + "/" + unit;
    if (unit_file.empty()) {
      std::fprintf(stderr, "%s: work unit %s not found\n", result.c_str(), unit.c_str());
      return STATUS_TRANSIENT;
    }
    const int status = check_result(unit_file, result, message);
    if (status == STATUS_TRANSIENT) {
      std::fprintf(stderr, "%s\n", message.c_str());
      return status;
    }
    if (status != STATUS_AGREE) {
      std::fprintf(stderr, "%s\n", message.c_str());
      worst = status;
    }
  }
  return worst;
}

// The options of both verifying commands: --allow-even, --limit SECONDS and,
// with `alert`, --alert FILE. False with the reason on a bad or unknown
// option.
bool verify_options(Args &a, VerifyOptions &options, std::string *alert, std::string &error) {
  std::string limit;
  for (;;) {
    if (a.more() && a.peek() == "--allow-even") {
      options.allow_even = true;
      ++a.at;
      continue;
    }
    if (a.option("--limit", limit, error) || (alert != nullptr && a.option("--alert", *alert, error))) continue;
    if (!error.empty()) return false;
    if (a.more() && a.peek().compare(0, 2, "--") == 0) {
      error = "unknown option " + a.peek();
      return false;
    }
    break;
  }
  if (!limit.empty() && !seconds_of(limit, options.seconds)) {
    error = "--limit needs a positive number of seconds";
    return false;
  }
  return true;
}

int cmd_ledger(Args a) {
  std::string db = env_ledger(), error;
  if (a.option("--db", db, error) ; !error.empty()) return usage(error.c_str());
  if (!a.more()) return usage("ledger needs a command");
  const std::string command = a.peek();
  ++a.at;
  Ledger ledger;
  if (command == "add") {
    if (a.more() && a.peek() == "--error") {
      const std::vector<std::string> rest = a.rest();
      if (rest.size() != 5) return usage("add --error needs MASK WU_NAME WU_ID BATCH_ID");
      if (!open_ledger(ledger, db)) return STATUS_FAILED;
      if (!ledger.mark_failed(rest[2], std::strtol(rest[1].c_str(), nullptr, 10), rest[3], rest[4], error))
        return fail(error);
      return STATUS_OK;
    }
    ResultSource source;
    std::string runtime;
    bool planned_elsewhere = false;
    for (;;) {
      if (a.option("--result-id", source.result_id, error) || a.option("--host", source.host, error) ||
          a.option("--runtime", runtime, error))
        continue;
      if (a.more() && a.peek() == "--planned-elsewhere") {
        planned_elsewhere = true;
        ++a.at;
        continue;
      }
      if (!error.empty()) return usage(error.c_str());
      break;
    }
    if (!runtime.empty()) source.runtime = std::strtod(runtime.c_str(), nullptr);
    const std::vector<std::string> rest = a.rest();
    if (rest.size() < 2) return usage("add needs a unit and at least one result file");
    if (!open_ledger(ledger, db)) return STATUS_FAILED;
    std::string unit;
    if (!unit_for(ledger, rest[0], planned_elsewhere, unit, error)) return fail(error);
    for (size_t k = 1; k < rest.size(); ++k)
      if (!ledger.add_result(unit, rest[k], source, error)) return fail(error);
    return STATUS_OK;
  }
  if (command == "recheck") {
    const std::vector<std::string> rest = a.rest();
    if (rest.size() != 3) return usage("recheck needs UNIT RESULT_ID RECHECK_NAME");
    if (!open_ledger(ledger, db)) return STATUS_FAILED;
    return ledger.recheck(rest[0], rest[1], rest[2], error) ? STATUS_OK : fail(error);
  }
  if (command == "backup") {
    const std::vector<std::string> rest = a.rest();
    if (rest.size() != 1) return usage("backup needs one destination file");
    if (db.empty()) return usage("no ledger: give --db FILE or set ABUNDIA_LEDGER");
    long pages = 0;
    if (!backup_ledger(db, rest[0], pages, error)) return fail("backup of " + db + " failed: " + error);
    std::fprintf(stderr, "abundia-grid: ledger %s backed up to %s (%ld pages)\n", db.c_str(), rest[0].c_str(), pages);
    return STATUS_OK;
  }
  if (command == "calibration") {
    // The median of measured over estimated CPU over the recent results:
    // the factor by which new estimates are scaled (1 until there is one).
    std::string recent = "50";
    uint64_t n = 0;
    if (a.option("--recent", recent, error) ; !error.empty() || a.more() || !parse_u64(recent, n))
      return usage("calibration takes only --recent N");
    if (!open_ledger(ledger, db)) return STATUS_FAILED;
    std::vector<double> ratios = ledger.estimate_ratios(n);
    double median = 1;
    if (!ratios.empty()) {
      std::sort(ratios.begin(), ratios.end());
      const size_t k = ratios.size() / 2;
      median = ratios.size() % 2 ? ratios[k] : (ratios[k - 1] + ratios[k]) / 2;
    }
    std::printf("%.6f\n", median);
    return std::fflush(stdout) == 0 ? STATUS_OK : fail("can't write the calibration");
  }
  if (command == "status" || command == "findings" || command == "gaps") {
    std::string write_dir;
    if (command == "gaps" && a.option("--write", write_dir, error)) {
    }
    const bool json = command == "status" && a.more() && a.peek() == "--json";
    if (json) ++a.at;
    if (!error.empty() || a.more()) return usage("unexpected arguments");
    if (!open_ledger(ledger, db)) return STATUS_FAILED;
    bool ok;
    LedgerStatus status;
    if (json) {
      ok = ledger.status(status, error);
      if (ok) write_status_json(status, stdout);
    } else if (command == "status")
      ok = write_status_csv(ledger, stdout, error);
    else if (command == "findings")
      ok = write_findings_csv(ledger, stdout, error);
    else
      ok = write_gaps(ledger, stdout, write_dir, error);
    if (std::fflush(stdout) != 0) return fail("can't write the report");
    return ok ? STATUS_OK : fail(error);
  }
  if (command == "verify") {
    VerifyOptions options;
    std::string alert;
    if (!verify_options(a, options, &alert, error) || a.more())
      return usage(error.empty() ? "unexpected arguments" : error.c_str());
    if (!open_ledger(ledger, db)) return 1;
    // By default the alert file lies beside the ledger, in the project.
    if (alert.empty())
      alert = (db.find('/') == std::string::npos ? "." : db.substr(0, db.rfind('/'))) + "/WEIRD_NUMBER_FOUND";
    if (!verify_findings(ledger, options, alert, stdout, error)) return fail(error);
    return 0;
  }
  return usage(("unknown ledger command '" + command + "'").c_str());
}

// The worker beside this program.
std::string worker_beside_me() {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "abundia";
  const std::string path(self, static_cast<size_t>(n));
  return path.substr(0, path.rfind('/') + 1) + "abundia";
}

int cmd_run(Args a) {
  RunRequest r;
  std::string db = env_ledger(), jobs, sectors, cpu, to, verify_limit, error;
  const char *worker = std::getenv("ABUNDIA_BIN");
  r.worker = worker != nullptr && *worker != 0 ? worker : worker_beside_me();
  for (;;) {
    if (a.option("--db", db, error) || a.option("--jobs", jobs, error) || a.option("--sectors", sectors, error) ||
        a.option("--cpu", cpu, error) || a.option("--to", to, error) || a.option("--worker", r.worker, error) ||
        a.option("--dir", r.dir, error) || a.option("--verify-limit", verify_limit, error))
      continue;
    if (!error.empty()) return usage(error.c_str());
    break;
  }
  const std::vector<std::string> rest = a.rest();
  if (db.empty()) return usage("run needs a ledger: give --db FILE or set ABUNDIA_LEDGER");
  if (rest.size() + (to.empty() ? 0 : 1) != 1) return usage("run needs one start file, or --to BOUND");
  uint64_t v = 0;
  if (!jobs.empty() && (!parse_u64(jobs, v) || v < 1 || v > 4096))
    return usage(("--jobs " + jobs + ": give the number of workers at once, at least 1").c_str());
  r.jobs = static_cast<unsigned>(v);
  if (!sectors.empty() && (!parse_u64(sectors, v) || v < 1))
    return usage(("--sectors " + sectors + ": give the number of sectors per unit, at least 1").c_str());
  r.sectors = sectors.empty() ? 0 : v;
  if (!sectors.empty() && !cpu.empty()) return usage("run cuts units by --sectors or by --cpu, not both");
  if (!cpu.empty() && !seconds(cpu, r.cpu))
    return usage(("--cpu " + cpu + ": give the CPU seconds of a unit, a number above 0").c_str());
  if (!verify_limit.empty() && !seconds(verify_limit, r.verify_seconds))
    return usage(("--verify-limit " + verify_limit + ": give the CPU seconds for a finding, a number above 0").c_str());
  if (!to.empty()) {
    r.to = bound_digits(to);
    if (r.to.empty())
      return usage(("--to " + to + ": give a positive whole number, as digits or like 1e13").c_str());
  } else {
    r.start_file = rest[0];
  }
  r.ledger = db;
  r.live = isatty(2) != 0;
  return run_campaign(r);
}

int cmd_report(Args a) {
  ReportRequest r;
  r.ledger = env_ledger();
  std::string error;
  for (;;) {
    if (a.option("--out", r.out_dir, error) || a.option("--db", r.ledger, error) ||
        a.option("--project-db", r.project_db, error))
      continue;
    if (!error.empty()) return usage(error.c_str());
    break;
  }
  if (r.out_dir.empty() || a.more()) return usage("report needs --out DIR and no other arguments");
  // A ledger that is not there is a wrong path, not an empty campaign.
  if (!r.ledger.empty() && access(r.ledger.c_str(), F_OK) != 0)
    return fail("no ledger at " + r.ledger);
  Ledger ledger;
  if (!open_ledger(ledger, r.ledger)) return 1;
  const ReportOutcome outcome = write_report(r, ledger);
  if (!outcome.published) return fail(outcome.problem);
  if (!outcome.problem.empty()) return fail("the page was made without all of its parts: " + outcome.problem);
  return 0;
}

// Decides each claimed number (the arguments, or else each non-blank line of
// standard input) and prints one CSV line for it as soon as it is decided.
int cmd_verify(Args a) {
  VerifyOptions options;
  std::string error;
  if (!verify_options(a, options, nullptr, error)) return usage(error.c_str());
  std::printf("%s\n", VERIFICATION_CSV_HEADER);
  auto one = [&](const std::string &text) {
    const ClaimedNumber claim = read_claim(text);
    std::printf("%s\n", verification_csv(claim, verify_claim(claim, options)).c_str());
    return std::fflush(stdout) == 0;
  };
  const std::vector<std::string> rest = a.rest();
  bool written = true;
  if (!rest.empty()) {
    for (const std::string &text : rest) written = written && one(text);
  } else {
    std::string line;
    int c;
    while (written && (c = std::getchar()) != EOF) {
      if (c != '\n') {
        line += static_cast<char>(c);
        continue;
      }
      if (line.find_first_not_of(" \t\r") != std::string::npos) written = one(line);
      line.clear();
    }
    if (written && line.find_first_not_of(" \t\r") != std::string::npos) written = one(line);
  }
  return written ? STATUS_OK : fail("can't write the report");
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) return usage("no command");
  Args a;
  for (int k = 2; k < argc; ++k) a.items.push_back(argv[k]);
  const std::string command = argv[1];
  try {
    if (command == "plan") return cmd_plan(a);
    if (command == "forecast") return cmd_forecast(a);
    if (command == "compare") return cmd_compare(a);
    if (command == "check") return cmd_check(a);
    if (command == "ledger") return cmd_ledger(a);
    if (command == "report") return cmd_report(a);
    if (command == "run") return cmd_run(a);
    if (command == "verify") return cmd_verify(a);
  } catch (const std::exception &e) {
    // The validator must never see a crash; ask it to come back later. A
    // failure thrown by the worker's code carries its own line end.
    std::string what = e.what();
    if (!what.empty() && what.back() == '\n') what.pop_back();
    std::fprintf(stderr, "abundia-grid: %s\n", what.c_str());
    return STATUS_TRANSIENT;
  }
  return usage(("unknown command '" + command + "'").c_str());
}
