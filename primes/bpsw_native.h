// The probable-prime test of the scan in native 64-bit arithmetic: the same
// decision as is_probable_prime (primes/bpsw.h) for every odd n below 2^64,
// computed with Montgomery multiplication instead of GMP's general big-integer
// code.
#pragma once

#include <cstdint>

// True if n is judged prime, false if composite, exactly as the big-integer
// test judges it. n is odd, at least 86,028,121 and free of the factors 3, 5,
// 7, 11 and 13.
bool bpsw_native(uint64_t n);
