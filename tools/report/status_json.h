// The ledger's status as JSON, for other tools and beside the campaign page:
// the same figures as the CSV of `ledger status`, in total and per chain.
#pragma once

#include <cstdio>

#include "tools/ledger/ledger.h"

void write_status_json(const LedgerStatus &status, FILE *out);
