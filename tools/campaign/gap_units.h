// The gaps of a campaign and the units that close them: the ledger knows
// where each plan's walk got to, the planner walks on from there to the next
// unit's start.
#pragma once

#include <cstdio>
#include <string>

class Ledger;

// Lists the gaps as CSV on `out`; with `dir` not empty, also writes into it
// the units that close them (and records them in the ledger). Candidates
// with too many divisors that are not verified yet, or undecided, are listed
// too ("untested"); their verification closes them.
bool write_gaps(Ledger &ledger, FILE *out, const std::string &dir, std::string &error);
