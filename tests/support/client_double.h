// Link-time double of the grid client's decisions for in-process tests: the
// checkpoint question is answered by the test, progress reports are
// recorded, and chosen logical names fail to resolve. Everything else goes
// to the real client library.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace client_double {

// Answer to boinc_time_to_checkpoint; by default never a checkpoint.
extern std::function<int()> time_to_checkpoint;
extern int checkpoint_questions;
extern int checkpoints_completed;
extern int fraction_reports;
extern double last_fraction;
// Every fraction reported, in order, and a check run at each report (none by
// default), which sees the state at the moment of the report.
extern std::vector<double> fractions;
extern std::function<void(double)> on_fraction;
extern std::set<std::string> unresolvable;

void reset();

}  // namespace client_double
