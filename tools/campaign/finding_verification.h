// Verifying the findings the ledger holds, and the alert a weird one raises.
#pragma once

#include <cstdio>
#include <string>

#include "tools/verify/verifier.h"

class Ledger;

// Verifies every finding line not verified yet, and every one left
// undecided under a shorter limit than options.seconds, and keeps each
// verdict, certificate, detail and time in the ledger. A line each on `log`.
// A weird verdict is an alert: a line on standard error and one appended to
// the file `alert_path`. No lock is held while a number is verified.
bool verify_findings(Ledger &ledger, const VerifyOptions &options, const std::string &alert_path, FILE *log,
                     std::string &error);
