// The prime power p^e and the divisor sum 1 + p + ... + p^e of it.
#pragma once

#include <cstdint>

#include <gmp.h>

// Sets power = p^e and divisor_sum = 1 + p + ... + p^e (e >= 0). With a
// limit, stops and returns false as soon as a power p^k (k <= e) exceeds it;
// power and divisor_sum are then undefined.
bool prime_power(mpz_ptr power, mpz_ptr divisor_sum, uint64_t p, uint32_t e, mpz_srcptr limit = nullptr);
