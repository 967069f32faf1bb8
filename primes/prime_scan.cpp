// Scan for the next prime above the table.
#include "primes/prime_scan.h"

#include "base/wide_int.h"
#include "primes/bpsw.h"

namespace {
// The candidate as a big integer, kept for the process so that a scan does
// not allocate per candidate.
mpz_ptr candidate_holder() {
  static mpz_t holder;
  static bool ready = false;
  if (!ready) {
    mpz_init(holder);
    ready = true;
  }
  return holder;
}
}  // namespace

bool passes_prime_screen(uint64_t c) {
  if (c % 3 == 0 || c % 5 == 0 || c % 7 == 0 || c % 11 == 0 || c % 13 == 0) return false;
  mpz_ptr n = candidate_holder();
  u64_to_mpz(n, c);
  return is_probable_prime(n);
}

uint64_t scan_prime_from(uint64_t c, Tally &prime_steps) {
  while (!passes_prime_screen(c)) {
    c += 2;
    prime_steps.add(1);
  }
  return c;
}
