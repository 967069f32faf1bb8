// abundia-grid: the operator's program for a campaign. Plans a range into
// chained work units, checks and compares results for the grid's validator,
// keeps the campaign's ledger for its assimilator, verifies findings, makes
// the campaign page and runs a whole campaign on one machine. One file per
// command; this one picks it.
#include <cstdio>
#include <exception>
#include <string>

#include "tools/cli/commands.h"
#include "tools/common/exit_status.h"

namespace {

struct Command {
  const char *name;
  int (*run)(Args);
};

const Command COMMANDS[] = {
    {"plan", plan_command},         {"forecast", forecast_command}, {"compare", compare_command},
    {"check", check_command},       {"ledger", ledger_command},     {"report", report_command},
    {"run", run_command},           {"verify", verify_command},     {"spot-check", spot_check_command},
    {"manifest", manifest_command},
};

bool is_help(const std::string &s) { return s == "--help" || s == "-h"; }

int print_help(const std::string &command) {
  print_usage(command, stdout);
  return std::fflush(stdout) == 0 ? STATUS_OK : STATUS_FAILED;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) return usage("", "no command");
  const std::string command = argv[1];
  if (is_help(command) || command == "help") return print_help(argc > 2 && command == "help" ? argv[2] : "");
  Args a;
  for (int k = 2; k < argc; ++k) a.items.push_back(argv[k]);
  // COMMAND --help, wherever it stands among the options.
  for (const std::string &item : a.items) {
    if (item == "--") break;
    if (item == "--help" && is_command(command)) return print_help(command);
  }
  try {
    for (const Command &c : COMMANDS)
      if (command == c.name) return c.run(a);
  } catch (const std::exception &e) {
    // The validator must never see a crash; ask it to come back later. A
    // failure thrown by the worker's code carries its own line end.
    std::string what = e.what();
    if (!what.empty() && what.back() == '\n') what.pop_back();
    std::fprintf(stderr, "abundia-grid: %s\n", what.c_str());
    return STATUS_TRANSIENT;
  }
  return usage("", "unknown command '" + command + "'");
}
