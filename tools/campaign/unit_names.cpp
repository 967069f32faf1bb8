// Unit names from what the command line gives: the ledger's planned bytes
// decide whether a path is the unit it names.
#include "tools/campaign/unit_names.h"

#include "tools/common/result_file.h"
#include "tools/ledger/ledger.h"

bool unit_for(Ledger &ledger, const std::string &given, bool planned_elsewhere, std::string &name, std::string &error) {
  auto lookup = [&](const std::string &unit, bool &known, bool &has_bytes, std::string &bytes) {
    return ledger.planned_unit(unit, known, has_bytes, bytes, error);
  };
  bool known = false, has_bytes = false;
  std::string planned;
  if (!lookup(given, known, has_bytes, planned)) return false;
  // A re-check's name is known too: its results count for the unit it
  // re-checks.
  if (known || ledger.unit_of(given) != given) {
    name = given;
    return true;
  }
  // A unit's name is its file's name wherever the plan wrote it.
  const size_t slash = given.rfind('/');
  const std::string base = slash == std::string::npos ? given : given.substr(slash + 1);
  if (slash != std::string::npos) {
    if (!lookup(base, known, has_bytes, planned)) return false;
    if (known) {
      std::string bytes;
      if (has_bytes) {
        if (!read_named_file(given, bytes, error)) return false;
        if (bytes != planned) {
          error = given + ": not the unit " + base + " that the ledger planned (the files differ)";
          return false;
        }
      }
      name = base;
      return true;
    }
  }
  // Planned elsewhere: a unit file given by its path goes under its file's
  // name; any other text is the unit's name as it is (a grid's unit name may
  // hold any character).
  if (planned_elsewhere) {
    name = slash != std::string::npos && !base.empty() && is_file(given) ? base : given;
    return true;
  }
  error = "unit '" + given +
          "' is not in the ledger: give the name or the file of a unit planned with --db, or add "
          "--planned-elsewhere for a unit planned outside this ledger";
  return false;
}
