// Test build of the application with fault points chosen at run time through
// the environment, so that process-level tests can stop it at an exact place
// inside a checkpoint write, or make it record a finding on demand. The client
// allows a checkpoint at every question, as in the checkpoint-always build.
//
//   ABUNDIA_TEST_KILL=line:K        SIGKILL right after the K-th line of the
//                                   first checkpoint's temporary file has been
//                                   written (flushed first, so the partial file
//                                   is on disk as a crash could leave it)
//   ABUNDIA_TEST_KILL=before-rename SIGKILL with the temporary file complete and
//                                   closed, before it replaces "ckpt.txt"
//   ABUNDIA_TEST_KILL=after-rename  SIGKILL right after the rename, before the
//                                   client is told the checkpoint is complete
//   ABUNDIA_TEST_KILL=trail:K       SIGKILL as the trail "trail.txt" is opened
//                                   for its (K+1)-th line, K lines complete
//   ABUNDIA_TEST_FINDING=N          the N-th candidate that this process sends
//                                   to the weirdness test is also recorded as a
//                                   finding; no real work unit small enough
//                                   for a test has one, so the findings file's
//                                   faults need this
//
// Linked with --wrap for boinc_fopen, boinc_rename, fprintf, __gmp_fprintf,
// boinc_time_to_checkpoint and check_weird.
#include <unistd.h>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gmp.h>

#include "state/search_state.h"
#include "weird/findings.h"

// The linker's names for the wrapped functions; the weirdness test is a C++
// function, so its wrapper pair goes by the mangled name.
extern "C" {
FILE *__real_boinc_fopen(const char *path, const char *mode);
int __real_boinc_rename(const char *old_name, const char *new_name);
void __real__Z11check_weirdR11SearchStateoo(SearchState &s, unsigned __int128 n, unsigned __int128 abundance);
}

namespace {

constexpr const char *TEMP_NAME = "ckpt.txt.tmp";
constexpr const char *TRAIL_NAME = "trail.txt";

struct Plan {
  long kill_after_line = 0;
  bool kill_before_rename = false;
  bool kill_after_rename = false;
  long finding_at = 0;
  long kill_at_trail_line = 0;
  Plan() {
    if (const char *k = std::getenv("ABUNDIA_TEST_KILL")) {
      const std::string s = k;
      if (s.rfind("line:", 0) == 0) kill_after_line = std::strtol(s.c_str() + 5, nullptr, 10);
      if (s.rfind("trail:", 0) == 0) kill_at_trail_line = std::strtol(s.c_str() + 6, nullptr, 10) + 1;
      kill_before_rename = s == "before-rename";
      kill_after_rename = s == "after-rename";
    }
    if (const char *f = std::getenv("ABUNDIA_TEST_FINDING")) finding_at = std::strtol(f, nullptr, 10);
  }
};

const Plan &plan() {
  static const Plan p;
  return p;
}

FILE *temp_stream = nullptr;  // the first checkpoint's temporary file, while open
bool first_checkpoint_done = false;
long temp_lines = 0;
long weirdness_tests = 0;
long trail_opens = 0;

[[noreturn]] void die() {
  std::raise(SIGKILL);
  _exit(137);
}

void after_write(FILE *s) {
  if (s == nullptr || s != temp_stream) return;
  ++temp_lines;
  if (temp_lines == plan().kill_after_line) {
    std::fflush(s);
    die();
  }
}

}  // namespace

extern "C" int __wrap_boinc_time_to_checkpoint() { return 1; }

extern "C" FILE *__wrap_boinc_fopen(const char *path, const char *mode) {
  if (std::strcmp(path, TRAIL_NAME) == 0 && mode[0] == 'a' && ++trail_opens == plan().kill_at_trail_line) die();
  FILE *f = __real_boinc_fopen(path, mode);
  if (!first_checkpoint_done && std::strcmp(path, TEMP_NAME) == 0 && mode[0] == 'w') temp_stream = f;
  return f;
}

extern "C" int __wrap_boinc_rename(const char *old_name, const char *new_name) {
  const bool first = !first_checkpoint_done && std::strcmp(old_name, TEMP_NAME) == 0;
  if (first) {
    temp_stream = nullptr;  // closed by now
    first_checkpoint_done = true;
    if (plan().kill_before_rename) die();
  }
  const int r = __real_boinc_rename(old_name, new_name);
  if (first && plan().kill_after_rename) die();
  return r;
}

extern "C" int __wrap_fprintf(FILE *s, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const int r = std::vfprintf(s, fmt, ap);
  va_end(ap);
  after_write(s);
  return r;
}

extern "C" int __wrap___gmp_fprintf(FILE *s, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const int r = gmp_vfprintf(s, fmt, ap);
  va_end(ap);
  after_write(s);
  return r;
}

extern "C" void __wrap__Z11check_weirdR11SearchStateoo(SearchState &s, unsigned __int128 n,
                                                       unsigned __int128 abundance) {
  __real__Z11check_weirdR11SearchStateoo(s, n, abundance);
  if (++weirdness_tests == plan().finding_at) append_finding(n, "%Zd is WEIRD ODD!!!%c");
}
