// Whether a result is well formed and belongs to its work unit, as the
// grid's validator asks of every result before comparing.
#pragma once

#include <string>

#include "state/state_record.h"

// Checks the result at `result_path` against the work unit at `unit_path`:
// the same bounds; every counter at least the unit's; a path at or after the
// unit's start in walk order, or the empty path of an exhausted walk; the
// completion mark consistent with the sector countdown. Returns
// STATUS_AGREE (valid), STATUS_DIFFER (invalid or malformed) or
// STATUS_TRANSIENT (a file could not be read), with a one-line message.
int check_result(const std::string &unit_path, const std::string &result_path, std::string &message);

// The work unit's name for the path of an output file of one of its
// results: the grid names them "UNIT_N_rRANDOM_I". Empty when the name does
// not have that form.
std::string unit_name_of_output(const std::string &path);
