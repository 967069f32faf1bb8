// Whether two results of one work unit agree, as the grid's validator asks.
#pragma once

#include <string>

#include "tools/common/exit_status.h"
#include "tools/common/result_file.h"

// Compares the results at `path_a` and `path_b`: the state lines byte for
// byte, the completion marks, and the findings as sets of lines (a run that
// resumed from its checkpoint may report a finding twice; a tail of all 20
// pieces may lack findings the other holds). Returns one of the statuses
// above; `message` is one line naming the file and line at fault, or what
// differs.
int compare_results(const std::string &path_a, const std::string &path_b, std::string &message);

// Reads the result at `path` for a verdict: STATUS_AGREE when it was read
// and is well formed, STATUS_DIFFER when it is malformed, larger than any
// honest upload or cannot be read (the host's upload, not the server, is at
// fault); `message` names the file and says why.
int read_result_for_verdict(const std::string &path, ResultFile &out, std::string &message);
