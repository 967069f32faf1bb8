// Grid-client operations shared by start-up, the walk and the final report.
#include "app/client.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include <boinc_api.h>

#include "state/search_state.h"

void finish_run(int status) {
  boinc_finish(status);
  // boinc_finish never returns on a real client; make sure of it.
  std::exit(status);
}

void fail_run(int status, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  finish_run(status);
}

std::string resolve_logical(const char *logical) {
  std::string physical;
  if (boinc_resolve_filename_s(logical, physical) != 0) {
    std::fputs("can't resolve filename", stdout);
    finish_run(-1);
  }
  return physical;
}

namespace {
double clamp01(double x) {
  if (x > 1.0) return 1.0;
  if (x < 0.0) return 0.0;
  return x;
}
}  // namespace

double progress_fraction() {
  // A work unit without sectors has no sector share at all.
  double a = 0.0;
  if (inp_sec_num != 0) a = 1.0 - static_cast<double>(sec_num) / static_cast<double>(inp_sec_num);
  double b = static_cast<double>(workpoint) / 40000000000.0;
  double c = static_cast<double>(primepoint) / 40000000000.0;
  a = clamp01(a);
  b = clamp01(b);
  c = clamp01(c);
  double f = a;
  if (b > f) f = b;
  if (c > f) f = c;
  return f;
}

void report_progress() { boinc_fraction_done(progress_fraction()); }
