// Long differential of the native probable-prime test against the
// big-integer one: COUNT random odd numbers in [86,028,121, 2^63) free of 3,
// 5, 7, 11 and 13, half of them uniform over the interval and half spread
// evenly over the bit lengths, and stops at the first verdict that differs.
//
//   bpsw_differential [COUNT] [SEED]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>

#include <gmp.h>

#include "base/wide_int.h"
#include "primes/bpsw.h"
#include "primes/bpsw_native.h"

int main(int argc, char **argv) {
  const uint64_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10000000;
  const uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
  std::mt19937_64 rng(seed);
  mpz_t z;
  mpz_init(z);
  uint64_t done = 0, primes_seen = 0;
  const uint64_t lo = 86028121, span = (uint64_t(1) << 63) - lo;
  while (done < count) {
    uint64_t n;
    if (rng() & 1) {
      n = lo + rng() % span;
    } else {
      const int bits = 27 + static_cast<int>(rng() % 37);
      n = (rng() >> (64 - bits)) | (uint64_t(1) << (bits - 1));
    }
    n |= 1;
    if (n < lo || n % 3 == 0 || n % 5 == 0 || n % 7 == 0 || n % 11 == 0 || n % 13 == 0) continue;
    u64_to_mpz(z, n);
    const bool reference = is_probable_prime(z);
    const bool native = bpsw_native(n);
    if (reference != native) {
      std::printf("DIFFERENT at %llu: big-integer %d, native %d\n", static_cast<unsigned long long>(n), reference,
                  native);
      return 1;
    }
    ++done;
    primes_seen += reference;
  }
  std::printf("%llu odd numbers, %llu judged prime, verdicts identical\n", static_cast<unsigned long long>(done),
              static_cast<unsigned long long>(primes_seen));
  mpz_clear(z);
  return 0;
}
