// The usage of every command, in one table: what `--help` prints and what a
// wrong command line is answered with. The docs quote these lines
// (tests/scripts/test_docs.sh compares them).
#include "tools/cli/command_line.h"

#include "tools/common/exit_status.h"

namespace {

// Looks up a command's usage text in a static table, which also decides which names count as
// commands at all. Printing goes through the same lookup, so a name it doesn't find gets the whole
// listing instead of one command's forms. For a wrong command line, the reason and then the usage
// go to stderr, and the status to exit with is handed back to the caller.
struct CommandUsage {
  const char *command;
  const char *lines;      // each "  abundia-grid COMMAND ...", longer ones continued on indented lines
  // Empty and not null by default, so rows that leave it out can still be printed with "%s".
  const char *note = "";  // a line of its own after them, when the forms need one
};

// A row added here makes its name a known command. The texts are printed back to back with nothing
// between them, so each must end in its own line feed; the row order is the order of the full
// listing.
const CommandUsage USAGES[] = {
    {"plan",
     "  abundia-grid plan --out DIR (--sectors N [--no-estimate] | --cpu SECONDS) --units K [--prefix NAME]\n"
     "                    [--db LEDGER] [START]\n"},
    {"forecast", "  abundia-grid forecast [--db LEDGER --chain NAME] START\n"},
    {"manifest", "  abundia-grid manifest [--from I | --count] DIR\n"},
    {"compare", "  abundia-grid compare RESULT_A RESULT_B\n"},
    {"check",
     "  abundia-grid check [--findings ERR_FILE] UNIT RESULT\n"
     "  abundia-grid check --units DIR [--units DIR...] [--db LEDGER] [--result-id ID] [--host H]\n"
     "                     [--runtime SECONDS] [--findings ERR_FILE] RESULT...\n"},
    {"spot-check",
     "  abundia-grid spot-check [--extra N] [--seed S | --all] [--findings FILE] [--least-share F]\n"
     "                          [--db LEDGER --result-id ID [--host H]] UNIT RESULT TRAIL\n"},
    {"ledger",
     "  abundia-grid ledger [--db LEDGER] add [--result-id ID] [--host H] [--runtime SECONDS] [--planned-elsewhere]\n"
     "                     [--findings ERR_FILE] UNIT RESULT...\n"
     "  abundia-grid ledger [--db LEDGER] add --error MASK WU_NAME WU_ID BATCH_ID\n"
     "  abundia-grid ledger [--db LEDGER] status [--json] | findings | gaps [--write DIR] | calibration [--recent N]\n"
     "  abundia-grid ledger [--db LEDGER] verify [--allow-even] [--limit SECONDS] [--budget SECONDS]\n"
     "                                           [--alert FILE]\n"
     "  abundia-grid ledger [--db LEDGER] backup DEST\n"
     "  abundia-grid ledger [--db LEDGER] recheck UNIT RESULT_ID RECHECK_NAME\n"},
    {"verify", "  abundia-grid verify [--allow-even] [--limit SECONDS] [N | FINDING_LINE]...\n",
     "verify with no number reads them one a line from standard input.\n"},
    {"report", "  abundia-grid report --out DIR [--db LEDGER] [--project-db CNF]\n"},
    {"run",
     "  abundia-grid run [--db LEDGER] [--jobs N] [--cpu SECONDS | --sectors N] [--worker FILE] [--dir DIR]\n"
     "                   [--verify-limit SECONDS] START | --to BOUND\n"},
};

const char *const DEFAULTS =
    "The ledger defaults to $ABUNDIA_LEDGER, the worker to $ABUNDIA_BIN or abundia beside abundia-grid.\n";

// The pointer leads into the static table and stays valid; null means no row has exactly this
// name.
const CommandUsage *usage_of(const std::string &command) {
  for (const CommandUsage &u : USAGES)
    if (command == u.command) return &u;
  return nullptr;
}

}  // namespace

bool is_command(const std::string &command) { return usage_of(command) != nullptr; }

void print_usage(const std::string &command, FILE *out) {
  std::fprintf(out, "usage:\n");
  if (const CommandUsage *u = usage_of(command)) {
    std::fprintf(out, "%s%s%s", u->lines, u->note, DEFAULTS);
    return;
  }
  // Two passes keep the forms together as one block, with the notes after them. The note of verify
  // thus lands below the forms of run, which is why its text names its own command.
  for (const CommandUsage &u : USAGES) std::fprintf(out, "%s", u.lines);
  for (const CommandUsage &u : USAGES) std::fprintf(out, "%s", u.note);
  std::fprintf(out, "%sabundia-grid COMMAND --help prints the usage of one command.\n", DEFAULTS);
}

int usage(const std::string &command, const std::string &why) {
  // The reason goes through "%s" because it may quote what the user typed, where a percent sign
  // must not act as a format.
  std::fprintf(stderr, "abundia-grid: %s\n", why.c_str());
  print_usage(command, stderr);
  return STATUS_USAGE;
}
