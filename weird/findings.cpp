// Findings file writer shared by the divisor-count guard and the weirdness test.
#include "weird/findings.h"

#include "state/run_files.h"

void append_finding(U128 n, const char *format) {
  mpz_t candidate;
  mpz_init(candidate);
  u128_to_mpz(candidate, n);
  // Released also when the append fails and the run ends.
  struct Release {
    mpz_ptr v;
    ~Release() { mpz_clear(v); }
  } release{candidate};
  append_durably(FINDINGS_NAME, "a finding", [&](FILE *f) { gmp_fprintf(f, format, candidate, 10); });
}
