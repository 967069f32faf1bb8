// The commands of abundia-grid, one file each: each takes the arguments
// after its name and returns the program's exit status.
#pragma once

#include <string>

#include "tools/cli/command_line.h"
#include "tools/verify/verifier.h"

int plan_command(Args a);
int forecast_command(Args a);
int compare_command(Args a);
int check_command(Args a);
int spot_check_command(Args a);
int ledger_command(Args a);
int run_command(Args a);
int report_command(Args a);
int verify_command(Args a);
int manifest_command(Args a);

// The options of both verifying commands: --allow-even, --limit SECONDS and,
// with `alert` and `budget`, --alert FILE and --budget SECONDS. False with
// the reason on a bad or unknown option.
bool verify_options(Args &a, VerifyOptions &options, std::string *alert, double *budget, std::string &error);
