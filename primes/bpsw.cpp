// Strong probable-prime and strong Lucas probable-prime tests.
#include "primes/bpsw.h"

#include <string>

#include "base/run_failure.h"
#include "base/wide_int.h"

namespace {
// The strong test's own big integers, sized at the first call.
bool miller_ready = false;
// Every call of the strong test reuses these four, so two calls must not run at the same time.
mpz_t miller_base, miller_nm1, miller_odd, miller_rem;

// half(x): x/2 modulo N for odd N, made exact by adding N to an odd x.
void half_mod(mpz_ptr r, mpz_srcptr x, mpz_srcptr N) {
  // With N = 7 and x = 5 the sum 12 gives 6, and 2 * 6 = 12 is 5 modulo 7. An even N would leave
  // the sum odd and the shift would drop a bit.
  if (mpz_odd_p(x)) {
    mpz_add(r, x, N);
    mpz_tdiv_q_2exp(r, r, 1);
  } else {
    mpz_tdiv_q_2exp(r, x, 1);
  }
  mpz_mod(r, r, N);
}
}  // namespace

// Writes N-1 as odd * 2^s and looks for 1 at the odd power, or for N-1 there or after up to s-1
// squarings. For N = 13 and a = 2: 12 = 3 * 2^2, 2^3 = 8, and 8^2 = 64 leaves 12, so 13 passes.
bool is_strong_probable_prime(mpz_srcptr N, long a) {
  if (!miller_ready) {
    // Sizes of the numbers tested (a few limbs) fit mp_bitcnt_t, 32 bits on
    // some hosts, many times over.
    const mp_bitcnt_t n = static_cast<mp_bitcnt_t>(mpz_size(N));
    mp_bitcnt_t bits = 64 * (n + 1);
    if (bits < 512) bits = 512;
    mpz_init(miller_base);
    mpz_init2(miller_nm1, bits);
    mpz_init2(miller_odd, bits);
    mpz_init2(miller_rem, 2 * bits);
    miller_ready = true;
  }
  mpz_set_si(miller_base, a >= 2 ? a : 2);
  // A base that is a multiple of N would have only zero powers and fail even a prime N; the next
  // number is coprime to N.
  if (mpz_divisible_p(miller_base, N)) mpz_add_ui(miller_base, miller_base, 1);

  mpz_sub_ui(miller_nm1, N, 1);
  const mp_bitcnt_t s = mpz_scan1(miller_nm1, 0);
  mpz_tdiv_q_2exp(miller_odd, miller_nm1, s);
  mpz_powm(miller_rem, miller_base, miller_odd, N);
  if (mpz_cmp_ui(miller_rem, 1) == 0) return true;
  // N-1 is odd here, so N is even and there is nothing to square.
  if (s == 0) return false;
  if (mpz_cmp(miller_rem, miller_nm1) == 0) return true;
  for (mp_bitcnt_t r = 1; r < s; ++r) {
    mpz_powm_ui(miller_rem, miller_rem, 2, N);
    if (mpz_cmp(miller_rem, miller_nm1) == 0) return true;
  }
  return false;
}

long selfridge_parameter(mpz_srcptr N) {
  // Selfridge's method A: D = 5, -7, 9, -11, ... until (D/N) = -1.
  mpz_t D;
  mpz_init(D);
  long absD = 5;
  long sign = 1;
  for (;;) {
    const unsigned long g = mpz_gcd_ui(nullptr, N, static_cast<unsigned long>(absD));
    // A gcd equal to N itself proves nothing, so the search goes on: N = 5 skips D = 5 and gets
    // -7.
    if (g > 1 && mpz_cmp_ui(N, g) > 0) {
      mpz_clear(D);
      return 0;
    }
    mpz_set_si(D, sign * absD);
    if (mpz_jacobi(D, N) == -1) break;
    absD += 2;
    sign = -sign;
    // Keeps |D| within a 32-bit long.
    if (absD > 2147483645L) {
      char *n_text = mpz_get_str(nullptr, 10, N);
      std::string text = "\n ERROR: D overflows signed long in Lucas-Selfridge test.\n N=";
      text += n_text;
      text += "\n |D|=" + std::to_string(absD) + "\n\n";
      void (*free_text)(void *, size_t);
      // GMP allocated the string, so GMP's own free function must release it, with its length plus
      // the terminator.
      mp_get_memory_functions(nullptr, nullptr, &free_text);
      free_text(n_text, std::char_traits<char>::length(n_text) + 1);
      mpz_clear(D);
      throw RunFailure{1, text};
    }
  }
  mpz_clear(D);
  return sign * absD;
}

bool is_strong_lucas_probable_prime(mpz_srcptr N) {
  if (mpz_cmp_ui(N, 2) < 0) return false;
  if (mpz_cmp_ui(N, 2) == 0) return true;
  if (mpz_even_p(N)) return false;
  // No D has symbol -1 for a square, so the search could stop only at a shared factor or the
  // limit.
  if (mpz_perfect_square_p(N)) return false;

  // Called before the big integers are set up, so a throw from it leaves nothing to release.
  const long Dval = selfridge_parameter(N);
  if (Dval == 0) return false;

  const mp_bitcnt_t b = static_cast<mp_bitcnt_t>(mpz_sizeinbase(N, 2));  // a few hundred bits at most
  const mp_bitcnt_t cap = 2 * b + 64;
  mpz_t Np1, d, U, V, Qk, W, U2, V2, Qm, T, T1, T2, T3, T4;
  mpz_ptr big[] = {Np1, d, U, V, Qk, W, U2, V2, Qm, T, T1, T2, T3, T4};
  for (mpz_ptr z : big) mpz_init2(z, cap);
  auto release = [&]() {
    for (mpz_ptr z : big) mpz_clear(z);
  };
  // Exact, since D is 1 modulo 4 throughout: 5 gives -1, -7 gives 2, 9 gives -2.
  const long Q = (1 - Dval) / 4;

  mpz_add_ui(Np1, N, 1);
  const mp_bitcnt_t s = mpz_scan1(Np1, 0);
  mpz_tdiv_q_2exp(d, Np1, s);

  // U, V and Qk hold the Lucas terms and the power of Q for the bits of d taken so far. As d is
  // odd, bit 0 is already taken and they start at index 1.
  mpz_set_ui(U, 1);
  mpz_set_ui(V, 1);
  mpz_set_si(Qk, Q);
  mpz_set_ui(U2, 1);
  mpz_set_ui(V2, 1);
  mpz_set_si(Qm, Q);
  mpz_set_si(T, 2 * Q);
  const mp_bitcnt_t L = static_cast<mp_bitcnt_t>(mpz_sizeinbase(d, 2));
  for (mp_bitcnt_t j = 1; j < L; ++j) {
    // Doubles the index m of U2 and V2: U(2m) = U(m)V(m), V(2m) = V(m)^2 - 2Q^m. T must still hold
    // 2Q^m for the old m, so it is renewed last.
    mpz_mul(U2, U2, V2);
    mpz_mod(U2, U2, N);
    mpz_mul(V2, V2, V2);
    mpz_sub(V2, V2, T);
    mpz_mod(V2, V2, N);
    mpz_mul(Qm, Qm, Qm);
    mpz_mod(Qm, Qm, N);
    mpz_mul_2exp(T, Qm, 1);
    if (mpz_tstbit(d, j)) {
      // Adds the index of U2, V2 to that of U, V. All four products come first because both sums
      // need the old U and V.
      mpz_mul(T1, U2, V);
      mpz_mul(T2, U, V2);
      mpz_mul(T3, V2, V);
      mpz_mul(T4, U2, U);
      mpz_mul_si(T4, T4, Dval);
      mpz_add(T1, T1, T2);
      half_mod(U, T1, N);
      mpz_add(T3, T3, T4);
      half_mod(V, T3, N);
      mpz_mul(Qk, Qk, Qm);
      mpz_mod(Qk, Qk, N);
    }
  }

  bool result = false;
  if (mpz_sgn(U) == 0 || mpz_sgn(V) == 0) {
    result = true;
  } else {
    mpz_mul_2exp(W, Qk, 1);
    // Looks for a zero V at index d * 2^r. For N = 7: D = 5, Q = -1, d = 1, s = 3; V goes 1, 3,
    // then 9 - 2 = 7, which is 0, so 7 passes.
    for (mp_bitcnt_t r = 1; r < s; ++r) {
      mpz_mul(V, V, V);
      mpz_sub(V, V, W);
      mpz_mod(V, V, N);
      if (mpz_sgn(V) == 0) {
        result = true;
        break;
      }
      // The last round needs no further power of Q.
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

bool is_probable_prime(mpz_srcptr N) {
  if (!is_strong_probable_prime(N, 2)) return false;
  if (mpz_cmp_u64(N, BARRIER_BASES_2_7_61) < 0) {
    // Relies on N being larger than the bases: 7 and 61 themselves would come out composite.
    if (mpz_divisible_ui_p(N, 7)) return false;
    if (!is_strong_probable_prime(N, 7)) return false;
    if (mpz_divisible_ui_p(N, 61)) return false;
    return is_strong_probable_prime(N, 61);
  }
  if (mpz_cmp_u64(N, BARRIER_BASES_2_3_5_7) < 0)
    return is_strong_probable_prime(N, 3) && is_strong_probable_prime(N, 5) && is_strong_probable_prime(N, 7);
  // Base 2 has already passed above, which completes the Baillie-PSW pair.
  return is_strong_lucas_probable_prime(N);
}
