// Test build of the application in which no logical name resolves, as a
// client that lost a file would answer.
#include <string>

extern "C" int __wrap__Z24boinc_resolve_filename_sPKcRNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE(
    const char *, std::string &) {
  return -1;
}
