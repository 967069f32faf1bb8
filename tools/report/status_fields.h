// The ledger's status as named figures, in the order of `ledger status`'s
// CSV and written as the CSV writes them: the CSV, the JSON and the campaign
// page all take them from here.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tools/ledger/ledger.h"

// Every figure of the status; empty when not known.
std::vector<std::pair<std::string, std::string>> status_fields(const LedgerStatus &status);
// The figures of `StatusFigures` alone (the part a chain has too).
std::vector<std::pair<std::string, std::string>> figure_fields(const StatusFigures &figures);
