// Strong probable-prime and strong Lucas probable-prime tests.
#include "primes/bpsw.h"

#include <cstdio>

#include "app/client.h"
#include "state/gmp_words.h"
#include "state/search_state.h"

namespace {
bool iFirst = true;
mpz_t mpzB, mpzNm1, mpzd, mpzRem;

// half(x): x/2 modulo N for odd N, made exact by adding N to an odd x.
void half_mod(mpz_ptr r, mpz_srcptr x, mpz_srcptr N) {
  if (mpz_odd_p(x)) {
    mpz_add(r, x, N);
    mpz_tdiv_q_2exp(r, r, 1);
  } else {
    mpz_tdiv_q_2exp(r, x, 1);
  }
  mpz_mod(r, r, N);
}
}  // namespace

int iMiller(mpz_srcptr N, long a) {
  if (iFirst) {
    size_t n = mpz_size(N);
    mp_bitcnt_t bits = 64 * (n + 1);
    if (bits < 512) bits = 512;
    mpz_init(mpzB);
    mpz_init2(mpzNm1, bits);
    mpz_init2(mpzd, bits);
    mpz_init2(mpzRem, 2 * bits);
    iFirst = false;
  }
  set_i64(mpzB, a >= 2 ? a : 2);
  if (mpz_divisible_p(mpzB, N)) add_u64(mpzB, mpzB, 1);

  sub_u64(mpzNm1, N, 1);
  const mp_bitcnt_t s = mpz_scan1(mpzNm1, 0);
  mpz_tdiv_q_2exp(mpzd, mpzNm1, s);
  mpz_powm(mpzRem, mpzB, mpzd, N);
  if (cmp_u64(mpzRem, 1) == 0) return 1;
  if (s == 0) return 0;
  if (mpz_cmp(mpzRem, mpzNm1) == 0) return 1;
  for (mp_bitcnt_t r = 1; r < s; ++r) {
    powm_u64(mpzRem, mpzRem, 2, N);
    if (mpz_cmp(mpzRem, mpzNm1) == 0) return 1;
  }
  return 0;
}

int iStrongLucasSelfridge(mpz_srcptr N) {
  if (cmp_u64(N, 2) < 0) return 0;
  if (cmp_u64(N, 2) == 0) return 1;
  if (mpz_even_p(N)) return 0;
  if (mpz_perfect_square_p(N)) return 0;

  const mp_bitcnt_t b = mpz_sizeinbase(N, 2);
  const mp_bitcnt_t cap = 2 * b + 64;
  mpz_t D, Np1, d, U, V, Qk, W, U2, V2, Qm, T, T1, T2, T3, T4;
  mpz_init(D);
  mpz_ptr big[] = {Np1, d, U, V, Qk, W, U2, V2, Qm, T, T1, T2, T3, T4};
  for (mpz_ptr z : big) mpz_init2(z, cap);
  auto release = [&]() {
    mpz_clear(D);
    for (mpz_ptr z : big) mpz_clear(z);
  };

  // Selfridge's method A: D = 5, -7, 9, -11, ... until (D/N) = -1.
  long absD = 5;
  long sign = 1;
  for (;;) {
    const uint64_t g = gcd_u64(N, static_cast<uint64_t>(absD));
    if (g > 1 && cmp_u64(N, g) > 0) {
      release();
      return 0;
    }
    set_i64(D, sign * absD);
    if (mpz_jacobi(D, N) == -1) break;
    absD += 2;
    sign = -sign;
    if (absD > 2147483645L) {
      std::fprintf(stderr, "\n ERROR: D overflows signed long in Lucas-Selfridge test.");
      std::fprintf(stderr, "\n N=");
      mpz_out_str(stderr, 10, N);
      std::fprintf(stderr, "\n |D|=%ld\n\n", absD);
      std::fflush(stderr);
      release();
      finish_run(1);
    }
  }
  const long Dval = sign * absD;
  const long Q = (1 - Dval) / 4;

  add_u64(Np1, N, 1);
  const mp_bitcnt_t s = mpz_scan1(Np1, 0);
  mpz_tdiv_q_2exp(d, Np1, s);

  set_u64(U, 1);
  set_u64(V, 1);
  set_i64(Qk, Q);
  set_u64(U2, 1);
  set_u64(V2, 1);
  set_i64(Qm, Q);
  set_i64(T, 2 * Q);
  const mp_bitcnt_t L = mpz_sizeinbase(d, 2);
  for (mp_bitcnt_t j = 1; j < L; ++j) {
    mpz_mul(U2, U2, V2);
    mpz_mod(U2, U2, N);
    mpz_mul(V2, V2, V2);
    mpz_sub(V2, V2, T);
    mpz_mod(V2, V2, N);
    mpz_mul(Qm, Qm, Qm);
    mpz_mod(Qm, Qm, N);
    mpz_mul_2exp(T, Qm, 1);
    if (mpz_tstbit(d, j)) {
      mpz_mul(T1, U2, V);
      mpz_mul(T2, U, V2);
      mpz_mul(T3, V2, V);
      mpz_mul(T4, U2, U);
      mul_i64(T4, T4, Dval);
      mpz_add(T1, T1, T2);
      half_mod(U, T1, N);
      mpz_add(T3, T3, T4);
      half_mod(V, T3, N);
      mpz_mul(Qk, Qk, Qm);
      mpz_mod(Qk, Qk, N);
    }
  }

  int result = 0;
  if (mpz_sgn(U) == 0 || mpz_sgn(V) == 0) {
    result = 1;
  } else {
    mpz_mul_2exp(W, Qk, 1);
    for (mp_bitcnt_t r = 1; r < s; ++r) {
      mpz_mul(V, V, V);
      mpz_sub(V, V, W);
      mpz_mod(V, V, N);
      if (mpz_sgn(V) == 0) {
        result = 1;
        break;
      }
      if (r < s - 1) {
        mpz_mul(Qk, Qk, Qk);
        mpz_mod(Qk, Qk, N);
        mpz_mul_2exp(W, Qk, 1);
      }
    }
  }
  release();
  return result;
}

int iBPSW(mpz_srcptr N) {
  if (iMiller(N, 2) == 0) return 0;
  if (mpz_cmp(N, mpzPseudoBarrier) < 0) {
    if (mpz_divisible_ui_p(N, 7)) return 0;
    if (iMiller(N, 7) == 0) return 0;
    if (mpz_divisible_ui_p(N, 61)) return 0;
    return iMiller(N, 61);
  }
  if (mpz_cmp(N, mpzPseudoBarrierLarge) < 0) {
    if (iMiller(N, 3) == 0 || iMiller(N, 5) == 0 || iMiller(N, 7) == 0) return 0;
    return 1;
  }
  return iStrongLucasSelfridge(N);
}
