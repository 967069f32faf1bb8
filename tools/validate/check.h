// Whether a result is well formed and belongs to its work unit, as the
// grid's validator asks of every result before comparing.
#pragma once

#include <string>
#include <vector>

#include "state/state_record.h"

// Checks the result at `result_path` against the work unit at `unit_path`:
// the same bounds; every counter at least the unit's; a path at or after the
// unit's start in walk order, or the empty path of an exhausted walk; the
// completion mark consistent with the sector countdown. Returns
// STATUS_AGREE (valid), STATUS_DIFFER (invalid, malformed, larger than any
// honest upload or unreadable) or STATUS_TRANSIENT (the work unit, the
// server's own file, could not be read), with a one-line message.
// Also bounds the divisor work and the prime steps by the work cap, and the
// tested count by the divisor work. Used on this machine's own worker's
// results (abundia-grid run).
int check_result(const std::string &unit_path, const std::string &result_path, std::string &message);

// check_result for a result a host uploaded, with its findings: at most 20
// in the tail, each odd and inside the unit's range, as are those of the
// findings file uploaded beside it (err.txt; "" when there is none), whose
// first lines the tail must be, and no more distinct findings than
// candidates tested. A findings file that is unreadable, too large or
// malformed makes the result invalid. When the result is valid, `findings`
// (if given) gets the findings it earns: the distinct lines of its tail and
// of the findings file, in the order found.
int check_upload(const std::string &unit_path, const std::string &result_path, const std::string &findings_path,
                 std::string &message, std::vector<std::string> *findings);

// The work unit's name for the path of an output file of one of its
// results: the grid names them "UNIT_N_rRANDOM_I". Empty when the name does
// not have that form.
std::string unit_name_of_output(const std::string &path);
