// Primes beyond the table: odd candidates screened by trial division by
// 3, 5, 7, 11 and 13, then by the probable-prime test; the scan reaches the
// same verdicts through sieved windows.
#pragma once

#include <cstdint>

#include "base/tally.h"

// The first number of c, c+2, c+4, ... (c odd) that passes the screen.
// Counts one prime step for every candidate passed over.
uint64_t scan_prime_from(uint64_t c, Tally &primepoint);

// True when odd c >= 17 passes the screen; counts nothing.
bool passes_prime_screen(uint64_t c);
