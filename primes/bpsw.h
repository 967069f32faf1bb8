// Probable-prime test for the primes beyond the table: strong probable-prime
// tests to fixed bases (exact below 118,670,087,460) and above that the
// Baillie-PSW combination with a strong Lucas test, parameters by Selfridge.
#pragma once

#include <cstdint>

#include <gmp.h>

// Below these the fixed bases decide exactly.
constexpr uint64_t BARRIER_BASES_2_7_61 = 4759123140ULL;
constexpr uint64_t BARRIER_BASES_2_3_5_7 = 118670087460ULL;

// True if N is a strong probable prime to base a (a < 2 counts as 2).
bool is_strong_probable_prime(mpz_srcptr N, long a);

// Selfridge's parameter for odd N >= 3 that is no square: the first D of 5,
// -7, 9, -11, ... with Jacobi symbol (D/N) = -1, or 0 when a |D| met on the
// way has a common factor with N strictly between 1 and N (N is composite).
// Throws a RunFailure with status 1 if no parameter is found below 2^31.
long selfridge_parameter(mpz_srcptr N);

// True if N is 2 or a strong Lucas probable prime for Selfridge's
// parameters. Throws a RunFailure with status 1 if no parameter is found
// below 2^31.
bool is_strong_lucas_probable_prime(mpz_srcptr N);

// True if N is judged prime, false if composite. N is odd, at least
// 86,028,121, below 2^64 and free of the factors 3, 5, 7, 11 and 13.
bool is_probable_prime(mpz_srcptr N);
