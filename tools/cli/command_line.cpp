// Arguments, numbers of seconds and the ledger as every command takes them.
#include "tools/cli/command_line.h"

#include <cmath>
#include <cstdlib>

#include "tools/common/exit_status.h"
#include "tools/ledger/ledger.h"

// Moves through a command's arguments with the shared position `at`, and gives the commands their
// common number, error and ledger handling. A command calls option and flag until none matches,
// then unknown_option, then rest. A missing value also makes option return false, without moving
// `at`, so the caller must look at error as well.
bool Args::option(const char *name, std::string &value, std::string &error) {
  if (!more() || peek() != name) return false;
  if (at + 1 >= items.size()) {
    error = std::string(name) + " needs a value";
    return false;
  }
  value = items[at + 1];
  at += 2;
  return true;
}

bool Args::flag(const char *name) {
  if (!more() || peek() != name) return false;
  ++at;
  return true;
}

bool Args::unknown_option(std::string &error) const {
  if (!more() || peek().compare(0, 2, "--") != 0 || peek() == "--") return false;
  error = "unknown option " + peek();
  return true;
}

std::vector<std::string> Args::rest() const {
  const size_t from = more() && peek() == "--" ? at + 1 : at;
  return std::vector<std::string>(items.begin() + static_cast<long>(from), items.end());
}

int fail(const std::string &error) {
  std::fprintf(stderr, "abundia-grid: %s\n", error.c_str());
  return STATUS_FAILED;
}

bool seconds(const std::string &s, double &v) {
  if (s.empty() || s.size() > 30) return false;
  // strtod by itself would also take leading blanks, hexadecimal, inf and nan, so other characters
  // are refused first.
  for (char c : s)
    if ((c < '0' || c > '9') && c != '.' && c != 'e' && c != 'E' && c != '+' && c != '-') return false;
  char *end = nullptr;
  v = std::strtod(s.c_str(), &end);
  // The whole text must be used: 1e3 gives 1000, but 5e stops before the e and is refused.
  return end == s.c_str() + s.size() && std::isfinite(v) && v > 0 && v <= 1e9;
}

std::string env_ledger() {
  const char *p = std::getenv("ABUNDIA_LEDGER");
  return p ? p : "";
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
