// abundia-grid verify: claimed findings decided with certificates, one CSV
// line each as soon as it is decided; and the options it shares with
// `ledger verify`.
#include "tools/cli/commands.h"

#include <cstdio>
#include <string>
#include <vector>

#include "tools/common/exit_status.h"
#include "tools/verify/claimed_number.h"
#include "tools/verify/verifier.h"

namespace {

const char *const COMMAND = "verify";

}  // namespace

// The options of both verifying commands: --allow-even, --limit SECONDS and,
// with `alert`, --alert FILE. False with the reason on a bad or unknown
// option.
bool verify_options(Args &a, VerifyOptions &options, std::string *alert, double *budget, std::string &error) {
  std::string limit, budget_text;
  for (;;) {
    if (a.more() && a.peek() == "--allow-even") {
      options.allow_even = true;
      ++a.at;
      continue;
    }
    if (a.option("--limit", limit, error) || (alert != nullptr && a.option("--alert", *alert, error)) ||
        (budget != nullptr && a.option("--budget", budget_text, error)))
      continue;
    if (!error.empty()) return false;
    if (a.unknown_option(error)) return false;
    break;
  }
  if (!limit.empty() && !seconds(limit, options.seconds)) {
    error = "--limit needs a positive number of seconds";
    return false;
  }
  if (!budget_text.empty() && !seconds(budget_text, *budget)) {
    error = "--budget needs a positive number of seconds";
    return false;
  }
  return true;
}

// Decides each claimed number (the arguments, or else each non-blank line of
// standard input) and prints one CSV line for it as soon as it is decided.
int verify_command(Args a) {
  VerifyOptions options;
  std::string error;
  if (!verify_options(a, options, nullptr, nullptr, error)) return usage(COMMAND, error.c_str());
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
