// abundia-grid's command line: --help for the program and for each command
// prints the usage and succeeds; an option a command does not have is a
// wrong command line answered with that command's usage, and nothing runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/command.h"
#include "support/process.h"

namespace {

// Both directions of the checks run over this list: a usage must show the names it should and none
// of the others. A command left out of it goes unnoticed, whether its usage is missing or turns up
// under another command.
const std::vector<std::string> COMMANDS = {"plan",       "forecast", "manifest", "compare", "check",
                                           "spot-check", "ledger",   "verify",   "report",  "run"};

// The usage lines of one command in a usage text.
bool shows(const std::string &usage, const std::string &command) {
  // The line feed and two blanks tie the match to the start of a usage line, and the closing blank
  // keeps a name from matching a longer one. "verify" is thus not found in a line for "ledger ...
  // verify", because the program's name must stand right before it.
  return usage.find("\n  abundia-grid " + command + " ") != std::string::npos;
}

TEST(CommandLineHelp, TheProgramsHelpShowsEveryCommand) {
  for (const std::vector<std::string> &asked : std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"help"}}) {
    SCOPED_TRACE(asked[0]);
    std::vector<std::string> argv = {ABUNDIA_GRID_BIN};
    argv.insert(argv.end(), asked.begin(), asked.end());
    const CommandResult r = run_command(argv);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // rfind from position 0 can match only at the start, so this asks whether the output begins
    // with the text: 0 if it does, npos if not.
    EXPECT_EQ(r.out.rfind("usage:\n", 0), 0u) << r.out;
    for (const std::string &c : COMMANDS) EXPECT_TRUE(shows(r.out, c)) << c << " missing from\n" << r.out;
  }
}

TEST(CommandLineHelp, EachCommandsHelpShowsItsOwnUsage) {
  const std::string dir = make_work_dir();
  for (const std::string &c : COMMANDS) {
    SCOPED_TRACE(c);
    // --help wins wherever it stands, and nothing is done: no ledger made.
    for (const std::vector<std::string> &argv :
         std::vector<std::vector<std::string>>{{ABUNDIA_GRID_BIN, c, "--help"},
                                               {ABUNDIA_GRID_BIN, c, "--db", dir + "/ledger", "--help"},
                                               {ABUNDIA_GRID_BIN, "help", c}}) {
      const CommandResult r = run_command(argv);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_TRUE(shows(r.out, c)) << r.out;
      for (const std::string &other : COMMANDS)
        if (other != c) {
          EXPECT_FALSE(shows(r.out, other)) << other << " in\n" << r.out;
        }
    }
    // The directory serves all commands, so a ledger made by one of them would fail the check for
    // those after it as well.
    EXPECT_FALSE(exists(dir + "/ledger"));
  }
}

TEST(CommandLineUsage, AnUnknownOptionIsAnsweredWithItsCommandsUsage) {
  const std::string dir = make_work_dir();
  const std::string db = dir + "/ledger";
  spit(dir + "/a", "x\n");
  // args leaves out the program's name, which the loop puts in front. command is the one whose
  // usage must come back: for a ledger subcommand such as "gaps" that is "ledger", wherever
  // --bogus stands.
  struct Case {
    std::vector<std::string> args;
    std::string command;
  } cases[] = {
      {{"plan", "--out", dir + "/units", "--sectors", "2", "--units", "1", "--bogus", dir + "/a"}, "plan"},
      {{"forecast", "--bogus", dir + "/a"}, "forecast"},
      {{"manifest", "--bogus", dir}, "manifest"},
      {{"compare", "--bogus", dir + "/a", dir + "/a"}, "compare"},
      {{"check", "--bogus", dir + "/a", dir + "/a"}, "check"},
      {{"spot-check", "--bogus", dir + "/a", dir + "/a", dir + "/a"}, "spot-check"},
      {{"ledger", "--db", db, "--bogus", "status"}, "ledger"},
      {{"ledger", "--db", db, "add", "--bogus", "u", dir + "/a"}, "ledger"},
      {{"ledger", "--db", db, "status", "--bogus"}, "ledger"},
      {{"ledger", "--db", db, "gaps", "--bogus"}, "ledger"},
      {{"ledger", "--db", db, "recheck", "--bogus", "u", "r"}, "ledger"},
      {{"ledger", "--db", db, "backup", "--bogus"}, "ledger"},
      {{"ledger", "--db", db, "verify", "--bogus"}, "ledger"},
      {{"verify", "--bogus", "945"}, "verify"},
      {{"report", "--out", dir + "/page", "--db", db, "--bogus"}, "report"},
      {{"run", "--db", db, "--bogus", "--to", "1e9"}, "run"},
  };
  for (const Case &k : cases) {
    std::vector<std::string> argv = {ABUNDIA_GRID_BIN};
    argv.insert(argv.end(), k.args.begin(), k.args.end());
    // Every row needs at least two arguments, as args[1] is read unchecked.
    SCOPED_TRACE(k.args[0] + " " + k.args[1]);
    const CommandResult r = run_command(argv);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.out, "");
    // The message must be the very first thing on stderr, with the usage right after it.
    EXPECT_EQ(r.err.rfind("abundia-grid: unknown option --bogus\nusage:\n", 0), 0u) << r.err;
    EXPECT_TRUE(shows(r.err, k.command)) << r.err;
    for (const std::string &other : COMMANDS)
      if (other != k.command) {
        EXPECT_FALSE(shows(r.err, other)) << other << " in\n" << r.err;
      }
  }
  // Nothing ran: no ledger, no units, no page.
  EXPECT_FALSE(exists(db));
  // Only the plan row names this path and only the report row the page, while the ledger, report
  // and run rows share db.
  EXPECT_FALSE(exists(dir + "/units"));
  EXPECT_FALSE(exists(dir + "/page"));
}

TEST(CommandLineUsage, DoubleDashEndsTheOptions) {
  // After "--" an argument that looks like an option is a number to verify.
  const CommandResult r = run_command({ABUNDIA_GRID_BIN, "verify", "--", "--5"});
  // An argument that is no number is an answer in verify's output, not a wrong command line, hence
  // status 0 and not 2.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lines_of(r.out).size(), 2u) << r.out;
  EXPECT_NE(r.out.find("not-a-number"), std::string::npos) << r.out;
}

TEST(CommandLineUsage, AnUnknownCommandShowsEveryCommand) {
  // The program's name alone counts as a wrong command line too: the full usage goes to stderr
  // with status 2, where --help prints it to stdout with status 0.
  for (const std::vector<std::string> &argv :
       std::vector<std::vector<std::string>>{{ABUNDIA_GRID_BIN}, {ABUNDIA_GRID_BIN, "bogus"}}) {
    const CommandResult r = run_command(argv);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.out, "");
    for (const std::string &c : COMMANDS) EXPECT_TRUE(shows(r.err, c)) << c << " missing from\n" << r.err;
  }
}

}  // namespace
