// Scan for the next prime above the table.
#include "primes/prime_scan.h"

#include "primes/bpsw.h"
#include "primes/bpsw_native.h"
#include "state/search_state.h"

bool passes_prime_screen(uint64_t c) {
  mpz_set_ui(gtmp3, c);
  if (c % 3 == 0 || c % 5 == 0 || c % 7 == 0 || c % 11 == 0 || c % 13 == 0) return false;
  return iBPSW(gtmp3) != 0;
}

uint64_t scanPrimeFrom(uint64_t c) {
  while (!passes_prime_screen(c)) {
    c += 2;
    count_prime_steps(1);
  }
  return c;
}
