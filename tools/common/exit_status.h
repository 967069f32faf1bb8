// The exit statuses of abundia-grid, in one place. The grid's validator
// reads those of compare and check; the daemons' scripts those of the rest.
#pragma once

constexpr int STATUS_OK = 0;              // plan, ledger: done
constexpr int STATUS_AGREE = 0;           // compare: equivalent; check: valid
constexpr int STATUS_DIFFER = 1;          // compare: not equivalent; check: invalid; either: a file is malformed
constexpr int STATUS_FAILED = 1;          // plan, ledger, run: the command failed (run: or the range is not covered)
constexpr int STATUS_USAGE = 2;           // the command line is wrong
constexpr int STATUS_TRANSIENT = 3;       // a file could not be read: ask again later
constexpr int STATUS_STOPPED_BASE = 128;  // run: stopped by a signal, plus its number (as a shell reports it)
