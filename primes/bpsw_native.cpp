// Native probable-prime test. Arithmetic modulo odd n < 2^64 in Montgomery
// form with R = 2^64; every residue is kept in [0, n). The steps mirror the
// big-integer test one for one: strong tests to the same fixed bases below
// the same barriers, above them base 2 and the strong Lucas test with
// Selfridge's parameters, so both reach the same verdict on every input.
#include "primes/bpsw_native.h"

#include <cmath>

#include <gmp.h>

#include "base/wide_int.h"
#include "primes/bpsw.h"

namespace {

struct Mont {
  uint64_t n;
  uint64_t inv;  // n^-1 mod 2^64
  uint64_t one;  // R mod n
  uint64_t r2;   // R^2 mod n

  explicit Mont(uint64_t modulus) : n(modulus) {
    inv = n;  // correct to 3 bits; each Newton step doubles them
    for (int i = 0; i < 5; ++i) inv *= 2 - n * inv;
    one = static_cast<uint64_t>((static_cast<U128>(1) << 64) % n);
    r2 = static_cast<uint64_t>(static_cast<U128>(one) * one % n);
  }
  // a * b / R mod n, for a, b < n. (t - m n) / R with m = t * inv mod R: the
  // low words cancel exactly, so only the high words are subtracted, which
  // also holds for n above 2^63 where t + m n would overflow.
  uint64_t mul(uint64_t a, uint64_t b) const {
    const U128 t = static_cast<U128>(a) * b;
    const uint64_t m = static_cast<uint64_t>(t) * inv;
    const uint64_t mn_hi = static_cast<uint64_t>((static_cast<U128>(m) * n) >> 64);
    const uint64_t t_hi = static_cast<uint64_t>(t >> 64);
    return t_hi >= mn_hi ? t_hi - mn_hi : t_hi - mn_hi + n;
  }
  uint64_t to(uint64_t a) const { return mul(a % n, r2); }
  uint64_t add(uint64_t a, uint64_t b) const {
    const uint64_t s = a + b;
    return (s < a || s >= n) ? s - n : s;
  }
  uint64_t sub(uint64_t a, uint64_t b) const { return a >= b ? a - b : a - b + n; }
  // a / 2 mod n: a or a + n is even; (a + n) / 2 computed without overflow.
  uint64_t half(uint64_t a) const { return (a & 1) ? (a >> 1) + (n >> 1) + 1 : a >> 1; }
  // A small signed integer in Montgomery form.
  uint64_t of_signed(int64_t v) const {
    const uint64_t mag = static_cast<uint64_t>(v < 0 ? -v : v) % n;
    const uint64_t r = to(mag);
    return (v < 0 && r != 0) ? n - r : r;
  }
};

bool strong_test(const Mont &m, uint64_t base) {
  const uint64_t n = m.n;
  const uint64_t nm1 = n - 1;
  const int s = __builtin_ctzll(nm1);
  const uint64_t d = nm1 >> s;
  const uint64_t one = m.one;
  const uint64_t minus_one = n - one;
  uint64_t x = one;
  uint64_t b = m.to(base);
  for (uint64_t e = d; e != 0; e >>= 1) {
    if (e & 1) x = m.mul(x, b);
    b = m.mul(b, b);
  }
  if (x == one || x == minus_one) return true;
  for (int r = 1; r < s; ++r) {
    x = m.mul(x, x);
    if (x == minus_one) return true;
  }
  return false;
}

// Jacobi symbol (a / n) for odd n.
int jacobi(uint64_t a, uint64_t n) {
  a %= n;
  int t = 1;
  while (a != 0) {
    const int z = __builtin_ctzll(a);
    a >>= z;
    if ((z & 1) && ((n & 7) == 3 || (n & 7) == 5)) t = -t;
    if ((a & 3) == 3 && (n & 3) == 3) t = -t;
    const uint64_t r = n % a;
    n = a;
    a = r;
  }
  return n == 1 ? t : 0;
}

uint64_t gcd(uint64_t a, uint64_t b) {
  while (b != 0) {
    const uint64_t r = a % b;
    a = b;
    b = r;
  }
  return a;
}

bool is_square(uint64_t n) {
  uint64_t r = static_cast<uint64_t>(std::sqrt(static_cast<double>(n)));
  while (r > 0 && (r > UINT32_MAX || r * r > n)) --r;
  while (r < UINT32_MAX && (r + 1) * (r + 1) <= n) ++r;
  return r * r == n;
}

// The big-integer test, for the inputs the native one hands back.
bool reference_verdict(uint64_t n) {
  mpz_t z;
  mpz_init(z);
  u64_to_mpz(z, n);
  const bool verdict = is_strong_lucas_probable_prime(z);
  mpz_clear(z);
  return verdict;
}

bool strong_lucas_selfridge(uint64_t n) {
  if (is_square(n)) return false;
  int64_t absD = 5;
  int64_t sign = 1;
  for (;;) {
    const uint64_t g = gcd(n, static_cast<uint64_t>(absD));
    if (g > 1 && n > g) return false;
    const uint64_t dmod = sign > 0 ? static_cast<uint64_t>(absD) % n : n - static_cast<uint64_t>(absD) % n;
    if (jacobi(dmod, n) == -1) break;
    absD += 2;
    sign = -sign;
    // Never reached for a non-square; the big-integer test owns the error exit.
    if (absD > 1000000) return reference_verdict(n);
  }
  const int64_t Dval = sign * absD;
  const int64_t Qval = (1 - Dval) / 4;
  const Mont m(n);
  const uint64_t D = m.of_signed(Dval);

  // n + 1 may be 2^64 only for n = 2^64 - 1, which is divisible by 3.
  const uint64_t np1 = n + 1;
  const int s = __builtin_ctzll(np1);
  const uint64_t d = np1 >> s;

  uint64_t U = m.one, V = m.one, Qk = m.of_signed(Qval);
  uint64_t U2 = m.one, V2 = m.one, Qm = Qk;
  uint64_t T = m.add(Qm, Qm);
  const int L = 64 - __builtin_clzll(d);
  for (int j = 1; j < L; ++j) {
    U2 = m.mul(U2, V2);
    V2 = m.sub(m.mul(V2, V2), T);
    Qm = m.mul(Qm, Qm);
    T = m.add(Qm, Qm);
    if ((d >> j) & 1) {
      const uint64_t u = m.half(m.add(m.mul(U2, V), m.mul(U, V2)));
      const uint64_t v = m.half(m.add(m.mul(V2, V), m.mul(D, m.mul(U2, U))));
      U = u;
      V = v;
      Qk = m.mul(Qk, Qm);
    }
  }
  if (U == 0 || V == 0) return true;
  uint64_t W = m.add(Qk, Qk);
  for (int r = 1; r < s; ++r) {
    V = m.sub(m.mul(V, V), W);
    if (V == 0) return true;
    Qk = m.mul(Qk, Qk);
    W = m.add(Qk, Qk);
  }
  return false;
}

}  // namespace

bool bpsw_native(uint64_t n) {
  const Mont m(n);
  if (!strong_test(m, 2)) return false;
  if (n < BARRIER_BASES_2_7_61) {
    if (n % 7 == 0 || !strong_test(m, 7)) return false;
    if (n % 61 == 0) return false;
    return strong_test(m, 61);
  }
  if (n < BARRIER_BASES_2_3_5_7) return strong_test(m, 3) && strong_test(m, 5) && strong_test(m, 7);
  return strong_lucas_selfridge(n);
}
