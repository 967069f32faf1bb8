// Definitions of the wrapped client operations (see client_double.h).
#include "support/client_double.h"

#include <cstdio>

namespace client_double {
// Stands in for parts of the client library by answering the wrapped calls from variables that a
// test sets and reads. Each call to the checkpoint and progress wrappers is counted here and goes
// no further, while a name lookup still reaches the real library unless its name is listed. The
// variables are shared by the whole process, so reset() must run between tests.
std::function<int()> time_to_checkpoint;
int checkpoint_questions = 0;
int checkpoints_completed = 0;
int fraction_reports = 0;
double last_fraction = -1;
std::vector<double> fractions;
std::function<void(double)> on_fraction;
std::set<std::string> unresolvable;

void reset() {
  time_to_checkpoint = [] { return 0; };
  checkpoint_questions = 0;
  checkpoints_completed = 0;
  fraction_reports = 0;
  last_fraction = -1;
  fractions.clear();
  on_fraction = nullptr;
  unresolvable.clear();
}
}  // namespace client_double

extern "C" {
int __wrap_boinc_time_to_checkpoint() {
  ++client_double::checkpoint_questions;
  // Calling an empty std::function would throw, so a hook set to nullptr counts as "no
  // checkpoint".
  return client_double::time_to_checkpoint ? client_double::time_to_checkpoint() : 0;
}

int __wrap_boinc_checkpoint_completed() {
  ++client_double::checkpoints_completed;
  return 0;
}

int __wrap_boinc_fraction_done(double f) {
  ++client_double::fraction_reports;
  client_double::last_fraction = f;
  client_double::fractions.push_back(f);
  // Runs after the recording, so the hook already finds its own report in last_fraction and
  // fractions.
  if (client_double::on_fraction) client_double::on_fraction(f);
  return 0;
}

// The linker wraps by symbol name, and this one is a C++ function, so its mangled name is spelled
// out under extern "C".
int __real__Z24boinc_resolve_filename_sPKcRNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE(const char *,
                                                                                                std::string &);
int __wrap__Z24boinc_resolve_filename_sPKcRNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE(const char *name,
                                                                                                std::string &out) {
  if (client_double::unresolvable.count(name)) return -1;
  return __real__Z24boinc_resolve_filename_sPKcRNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE(name, out);
}
}
