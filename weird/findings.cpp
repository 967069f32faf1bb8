// Findings file writer shared by the divisor-count guard and the weirdness test.
#include "weird/findings.h"

#include <cstring>

#include <error_numbers.h>

#include "base/run_failure.h"
#include "platform/durable_file.h"
#include "state/state_file.h"

void append_finding(const SearchState &s, const char *format) {
  const DurableWrite w =
      write_durably(FINDINGS_NAME, "ab", [&](FILE *f) { gmp_fprintf(f, format, s.product[s.slotptr], 10); });
  if (!w.opened) fail_run(ERR_FOPEN, "can't open %s for appending: %s", FINDINGS_NAME, std::strerror(w.error));
  if (w.error != 0) fail_run(ERR_FWRITE, "can't write a finding to %s: %s", FINDINGS_NAME, std::strerror(w.error));
}
