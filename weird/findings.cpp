// Findings file writer shared by the divisor-count guard and the weirdness test.
#include "weird/findings.h"

#include <cstring>

#include <error_numbers.h>

#include "base/run_failure.h"
#include "platform/durable_file.h"
#include "state/run_files.h"

// Turns n into a GMP integer so that gmp_fprintf can print all 128 bits in decimal.
void append_finding(U128 n, const char *format) {
  mpz_t candidate;
  mpz_init(candidate);
  u128_to_mpz(candidate, n);
  // The 10 is the line feed that the format's closing %c prints.
  const DurableWrite w = write_durably(FINDINGS_NAME, "ab", [&](FILE *f) { gmp_fprintf(f, format, candidate, 10); });
  // Freed before the checks, since fail_run ends the run.
  mpz_clear(candidate);
  if (!w.opened) fail_run(ERR_FOPEN, "can't open %s for appending: %s", FINDINGS_NAME, std::strerror(w.error));
  if (w.error != 0) fail_run(ERR_FWRITE, "can't write a finding to %s: %s", FINDINGS_NAME, std::strerror(w.error));
}
