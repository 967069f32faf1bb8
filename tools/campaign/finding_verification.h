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
// With a budget (CPU seconds, above 0) the run starts no line once it has
// spent the budget, and none of a host that has spent its share of it (the
// budget over the hosts with lines waiting; the findings the vote agreed on
// are everyone's, outside the shares): a run then ends after at most the
// budget and one line's limit, a host that floods the ledger costs each run
// at most its share and one limit, and the lines left wait for the next run.
bool verify_findings(Ledger &ledger, const VerifyOptions &options, double budget_seconds, const std::string &alert_path,
                     FILE *log, std::string &error);
