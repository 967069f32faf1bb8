// An online backup of the ledger: a consistent copy taken while the grid's
// daemons go on writing it.
#pragma once

#include <string>

// Copies the ledger at `ledger` into `dest` with SQLite's backup API, all
// pages under one read transaction (a writer that comes meanwhile waits
// under its busy timeout; a writer that holds the ledger is waited for). The
// copy goes into a temporary file beside `dest`, is checked with SQLite's
// integrity check and then renamed over `dest`, so that `dest` is always
// either the previous backup or a whole new one. `pages` receives its size
// in pages.
bool backup_ledger(const std::string &ledger, const std::string &dest, long &pages, std::string &error);
