// What the commands of abundia-grid share: their arguments, their usage and
// the two ways a command ends on an error (a wrong command line, a failure).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

class Ledger;

// A command's arguments: options of the form "--name value" or "--flag"
// first, then the positional arguments. "--" ends the options, so that a
// positional argument may begin with "--".
struct Args {
  std::vector<std::string> items;
  size_t at = 0;
  bool more() const { return at < items.size(); }
  const std::string &peek() const { return items[at]; }
  // Takes "--name value" when it comes next; false when it does not, and
  // with `error` set when the value is missing.
  bool option(const char *name, std::string &value, std::string &error);
  // Takes "--name" when it comes next.
  bool flag(const char *name);
  // True, with `error` naming it, when the next argument is an option that
  // the command did not take: one it does not have.
  bool unknown_option(std::string &error) const;
  // The positional arguments (after a "--" when there is one next).
  std::vector<std::string> rest() const;
};

// The usage of `command` on `out`; every command's for "" or a name that is
// no command.
void print_usage(const std::string &command, FILE *out);
// Whether `command` names a command.
bool is_command(const std::string &command);

// A wrong command line: the reason and the usage of `command` on standard
// error. Returns the exit status for it.
int usage(const std::string &command, const std::string &why);
// A failure: the reason on standard error. Returns the exit status for it.
int fail(const std::string &error);

// A positive, finite number of seconds up to 10^9, written in full (digits,
// a point, an exponent; no trailing text).
bool seconds(const std::string &s, double &v);
// The ledger that --db defaults to: $ABUNDIA_LEDGER, or none.
std::string env_ledger();
// Opens the ledger at `path`, saying why on standard error when it cannot.
bool open_ledger(Ledger &ledger, const std::string &path);
