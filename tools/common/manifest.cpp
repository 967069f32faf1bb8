// manifest.csv: "name,first_path,sectors,est_cpu_s", the estimate in CPU
// seconds to the microsecond or empty when unknown. No field holds a comma
// (names are the plan's, paths are slot numbers and "/"), so none is quoted.
#include "tools/common/manifest.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/durable_file.h"
#include "state/decimal.h"
#include "tools/common/files.h"

namespace {

// Parses a manifest into units, appends rows one at a time and upgrades the three-column form to
// four. The header read first fixes how many fields each later row must have. Appended rows have
// four fields, so a manifest without estimates must go through add_estimate_column before it is
// extended, or the next read refuses the new row.
std::vector<std::string> fields_of(const std::string &line) {
  std::vector<std::string> fields;
  size_t from = 0;
  for (;;) {
    const size_t comma = line.find(',', from);
    fields.push_back(line.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    // A trailing comma still yields a last, empty field: "u1,p,5," has four fields, the fourth
    // meaning an unknown estimate.
    if (comma == std::string::npos) return fields;
    from = comma + 1;
  }
}

// An estimate as its row holds it: empty (unknown, -1) or a number of
// seconds, at least 0.
bool estimate_of(const std::string &field, double &seconds) {
  // Must come before strtod, which consumes nothing of an empty field and returns 0, so that
  // unknown would pass as 0 seconds.
  if (field.empty()) {
    seconds = -1;
    return true;
  }
  char *end = nullptr;
  seconds = std::strtod(field.c_str(), &end);
  // The end check refuses "1.5x"; isfinite is needed because strtod also accepts "inf" and "nan".
  return end == field.c_str() + field.size() && std::isfinite(seconds) && seconds >= 0;
}

}  // namespace

bool read_manifest(const std::string &path, Manifest &manifest, std::string &error) {
  std::string bytes;
  if (!read_named_file(path, bytes, error)) return false;
  // Cleared only once the file has been read. After a bad line it still holds the units before
  // that line, so callers must go by the return value.
  manifest = Manifest();
  size_t start = 0, line_number = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    const std::string line = bytes.substr(start, end - start);
    start = end + 1;
    ++line_number;
    if (line_number == 1) {
      if (line != MANIFEST_HEADER && line != MANIFEST_HEADER_WITHOUT_ESTIMATES) {
        error = path + ": line 1: not a manifest (expected '" + MANIFEST_HEADER + "')";
        return false;
      }
      manifest.has_estimates = line == MANIFEST_HEADER;
      continue;
    }
    const std::vector<std::string> f = fields_of(line);
    PlannedUnit u;
    u.index = manifest.units.size();
    // The field count is tested first, since the later terms index into `f`.
    const bool fields_ok = f.size() == (manifest.has_estimates ? 4u : 3u) && !f[0].empty() &&
                           parse_u64(f[2], u.sectors) && (f.size() == 3 || estimate_of(f[3], u.est_cpu_s));
    if (!fields_ok) {
      error = path + ": line " + std::to_string(line_number) + ": not '" +
              (manifest.has_estimates ? MANIFEST_HEADER : MANIFEST_HEADER_WITHOUT_ESTIMATES) + "'";
      return false;
    }
    u.name = f[0];
    u.first_path = f[1];
    manifest.units.push_back(u);
  }
  // An empty file never enters the loop, so its missing header is caught here.
  if (line_number == 0) {
    error = path + ": line 1: not a manifest (expected '" + MANIFEST_HEADER + "')";
    return false;
  }
  return true;
}

bool append_manifest_row(const std::string &path, const PlannedUnit &unit, std::string &error) {
  // Stays empty for a negative estimate, and the row then ends in its comma; 12.5 is written as
  // 12.500000.
  char estimate[32] = "";
  if (unit.est_cpu_s >= 0) std::snprintf(estimate, sizeof estimate, "%.6f", unit.est_cpu_s);
  const DurableWrite w = write_durably(
      path.c_str(), "ab",
      [&](FILE *m) {
        if (unit.index == 0) std::fprintf(m, "%s\n", MANIFEST_HEADER);
        std::fprintf(m, "%s,%s,%llu,%s\n", unit.name.c_str(), unit.first_path.c_str(),
                     static_cast<unsigned long long>(unit.sectors), estimate);
      },
      FileAccess::Plain);
  if (w.ok()) return true;
  error = system_error("can't append to " + path, w.error);
  return false;
}

bool add_estimate_column(const std::string &path, std::string &error) {
  std::string bytes;
  if (!read_named_file(path, bytes, error)) return false;
  std::string text = std::string(MANIFEST_HEADER) + "\n";
  size_t start = bytes.find('\n');
  // Drops the first line without looking at it, so this is only for manifests with the
  // three-column header.
  start = start == std::string::npos ? bytes.size() : start + 1;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    text += bytes.substr(start, end - start) + ",\n";
    start = end + 1;
  }
  return replace_file(path, text, error);
}
