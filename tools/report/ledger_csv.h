// The ledger's CSV reports: `ledger status` and `ledger findings`.
#pragma once

#include <cstdio>
#include <string>

class Ledger;

// The status's figures (status_fields): a line of names, a line of values.
bool write_status_csv(Ledger &ledger, FILE *out, std::string &error);
// Every finding line recorded, with its verification ("unverified" when it
// has none yet).
bool write_findings_csv(Ledger &ledger, FILE *out, std::string &error);
