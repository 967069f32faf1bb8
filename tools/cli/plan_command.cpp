// abundia-grid plan: K more units of a range into a directory, recorded in
// the ledger when one is given; a plan the ledger cannot record is put back.
#include "tools/cli/commands.h"

#include <unistd.h>
#include <cstdio>
#include <string>
#include <vector>

#include "state/decimal.h"
#include "tools/common/exit_status.h"
#include "tools/ledger/ledger.h"
#include "tools/plan/plan.h"
#include "tools/plan/plan_snapshot.h"

namespace {

// Plans units into a directory and, with --db, records them in the ledger as one chain. The order
// matters: the arguments are checked, the ledger is opened, the directory's state is noted, and
// only then are units written, so that a failed record can be undone. The summary and the notes
// about the plan go to standard error.
const char *const COMMAND = "plan";

}  // namespace

int plan_command(Args a) {
  PlanRequest r;
  std::string db, units, error;
  // A marker instead of an empty string, so that an option given with an empty value still counts
  // as given.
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
    if (!error.empty() || a.unknown_option(error)) return usage(COMMAND, error);
    break;
  }
  const std::vector<std::string> rest = a.rest();
  const bool by_sectors = sectors != "\x01", by_cpu = cpu != "\x01";
  // by_sectors equals by_cpu when both are given or neither is, so exactly one of them gets past
  // this line.
  if (r.out_dir.empty() || by_sectors == by_cpu || !parse_u64(units, r.units) || rest.size() > 1)
    return usage(COMMAND, "plan needs --out, --sectors or --cpu, and --units, and at most one start file");
  if (by_sectors && (!parse_u64(sectors, r.sectors) || r.sectors == 0))
    return usage(COMMAND, ("--sectors needs a whole number of at least 1, not '" + sectors + "'").c_str());
  if (by_cpu && !seconds(cpu, r.cpu))
    return usage(COMMAND, ("--cpu needs a number of seconds above 0, not '" + cpu + "'").c_str());
  if (r.units == 0) return usage(COMMAND, "--units needs a whole number of at least 1");
  if (by_cpu && !r.estimate) return usage(COMMAND, "--cpu cuts units by their estimates: not with --no-estimate");
  if (rest.size() == 1) r.start_file = rest[0];
  r.progress = isatty(2) != 0;
  Ledger ledger;
  // Opened before anything is planned: a ledger that can't be opened leaves the output directory
  // untouched.
  if (!db.empty() && !open_ledger(ledger, db)) return STATUS_FAILED;
  // Must come before plan_units, since restore needs the directory as it was without the new
  // units.
  const PlanSnapshot before(r.out_dir);
  std::vector<PlannedUnit> written;
  PlanNotes notes;
  r.notes = &notes;
  // A failure is not returned at once. Units written before it are still recorded below, so that
  // ledger and directory agree, and the planning error is reported after that.
  const bool ok = plan_units(r, written, error);
  if (!db.empty() && !written.empty()) {
    // The chain is the unit's name up to its last underscore: a_b_7 gives a_b.
    std::string chain = written.front().name.substr(0, written.front().name.rfind('_'));
    std::string db_error, undo_error;
    if (!ledger.record_units(written, r.out_dir, chain, "", db_error)) {
      if (!before.restore(written, undo_error))
        return fail(db_error + "; and the plan can't be put back: " + undo_error);
      return fail(db_error + "; the plan is put back as it was");
    }
  }
  if (!ok) return fail(error);
  std::fprintf(stderr, "abundia-grid: %zu units written to %s%s%s\n", written.size(), r.out_dir.c_str(),
               written.empty() ? "" : ", the last ", written.empty() ? "" : written.back().name.c_str());
  // Fewer units than asked for is no failure; the command still ends with STATUS_OK.
  if (written.size() < r.units) std::fprintf(stderr, "abundia-grid: the walk ends: no further units\n");
  double estimated = 0;
  for (const PlannedUnit &u : written) estimated += u.est_cpu_s;
  // The test for an empty plan also keeps the mean below from dividing by zero.
  if (!written.empty() && r.estimate)
    std::fprintf(stderr, "abundia-grid: estimated CPU: %.1f s in all, %.1f s per unit (reference host)\n", estimated,
                 estimated / static_cast<double>(written.size()));
  if (notes.longest_chain > 1)
    std::fprintf(stderr,
                 "abundia-grid: the longest chain expected: %s takes up to about %llu runs one after the other (its "
                 "work passes the work cap), so as many rounds of the grid\n",
                 notes.longest_chain_unit.c_str(), static_cast<unsigned long long>(notes.longest_chain));
  // Stays 0 with --sectors, where there is no CPU target to compare a unit with.
  size_t small = 0;
  for (const PlannedUnit &u : written)
    if (by_cpu && u.est_cpu_s < SMALL_UNIT_SHARE * r.cpu) ++small;
  if (small > 0)
    std::fprintf(stderr,
                 "abundia-grid: %zu units below a tenth of the target: the work cap keeps their sectors from the units "
                 "beside them (or the walk ends)\n",
                 small);
  return STATUS_OK;
}
