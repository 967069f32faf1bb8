// Depth-first enumeration of odd candidates by their prime factorisation,
// keeping product, divisor sum and remaining room per slot so that no number
// is ever factorised. Subtrees that cannot yield an abundant number, or only
// numbers of too large an abundance, are cut off.
//
// The walk is written once over an arithmetic backend: the state's own big
// integers, or native 128-bit shadows of them when the upper bound is small
// enough that every value of the walk provably fits (the common case, and
// several times faster). Both follow the same steps, so they visit, count and
// write exactly the same.
#include "search/search.h"

#include "primes/prime_scan.h"
#include "primes/prime_table.h"
#include "state/gmp_words.h"
#include "state/search_state.h"
#include "weird/semiperfect.h"

void set_factor_bound(unsigned a) {
  mpz_mul_2exp(gtmp4, factored[a], 1);
  sub_u64(gtmp4, gtmp4, excess_bound + 1);
  mpz_mul_2exp(gtmp5, factored[a], 1);
  mpz_sub(gtmp5, gtmp5, presum[a]);
  mpz_tdiv_q(factor_bound[a], gtmp4, gtmp5);
  if (cmp_u64(factor_bound[a], next_factor[a] - 1) < 0) set_u64(factor_bound[a], next_factor[a] - 1);
}

namespace {

bool take_back_pending = false;

// The resume descent has reached the first new slot.
void settle_resume() {
  if (take_back_pending) {
    take_back_pending = false;
    --sec_num;
  }
}

void clear_slot_numbers(unsigned a) {
  factor[a] = 0;
  factor_val[a] = 0;
  multip[a] = 0;
  next_factor[a] = 0;
}

// The state's big integers.
struct BigArithmetic {
  static void clear_bound(unsigned a) { set_u64(factor_bound[a], 0); }
  static bool bound_above(unsigned a, uint64_t b) { return cmp_u64(factor_bound[a], b) > 0; }
  static uint64_t bound_word(unsigned a) { return get_u64(factor_bound[a]); }
  static bool room_below(unsigned a, uint64_t b) { return cmp_u64(residue[a], b) < 0; }

  // Can slot a, starting at prime b, and the slots after it still reach an
  // abundant number? Every candidate below multiplies factored[a-1] by at most
  // k primes of at least b, with b^k > residue[a-1]/b, so its abundancy stays
  // below presum[a-1]*b^k / (factored[a-1]*(b-1)^k).
  static bool reach(unsigned a, uint64_t b) {
    tdiv_q_u64(ltmp, residue[a - 1], b);
    set_u64(ltmp1, b);
    set_u64(ltmp2, b - 1);
    while (mpz_cmp(ltmp1, ltmp) <= 0) {
      mul_u64(ltmp1, ltmp1, b);
      mul_u64(ltmp2, ltmp2, b - 1);
    }
    mpz_mul(gtmp, presum[a - 1], ltmp1);
    mpz_mul(gtmp2, factored[a - 1], ltmp2);
    mpz_mul_2exp(gtmp2, gtmp2, 1);
    return mpz_cmp(gtmp, gtmp2) > 0;
  }
  static void fill(unsigned a, uint64_t b) {
    mul_u64(factored[a], factored[a - 1], b);
    mul_u64(presum[a], presum[a - 1], b + 1);
  }
  static void raise(unsigned a, uint64_t b) {
    mul_u64(factored[a], factored[a], b);
    mul_u64(presum[a], presum[a], b);
    mpz_add(presum[a], presum[a], presum[a - 1]);
  }
  static bool abundant(unsigned a) {
    mpz_mul_2exp(gtmp, factored[a], 1);
    return mpz_cmp(gtmp, presum[a]) <= 0;
  }
  static void test(unsigned a) {
    if (mpz_cmp(factored[a], lowerbound) > 0) check_weird();
  }
  static void set_room(unsigned a, uint64_t b) {
    if (multip[a] == 1)
      tdiv_q_u64(residue[a], residue[a - 1], b);
    else
      tdiv_q_u64(residue[a], residue[a], b);
  }
  // True when the room reaches the factor bound.
  static bool set_bound(unsigned a) {
    set_factor_bound(a);
    return mpz_cmp(residue[a], factor_bound[a]) >= 0;
  }
  static void policy(unsigned d) { entry_policy(d); }
};

// Native shadows of factored, presum, residue and factor_bound. Used while
// upperbound < 2^100: then every product and divisor sum of the walk stays
// below 2^103, the factor-bound numerator fits a signed 128-bit integer, and
// the few products that may not fit (reach test, sector test) are checked.
constexpr unsigned NATIVE_BITS = 100;
U128 n_factored[SLOT_COUNT], n_presum[SLOT_COUNT], n_residue[SLOT_COUNT], n_bound[SLOT_COUNT];
int lower_kind;  // -1: every n is above lowerbound, 1: none is, 0: compare with n_lower
U128 n_lower;

U128 u128_of(mpz_srcptr x) { return (static_cast<U128>(mpz_getlimbn(x, 1)) << 64) | mpz_getlimbn(x, 0); }

void mpz_of(mpz_ptr z, U128 v) {
  set_u64(z, static_cast<uint64_t>(v >> 64));
  mpz_mul_2exp(z, z, 64);
  add_u64(z, z, static_cast<uint64_t>(v));
}

// r > SEC_CONST * f^2, exactly.
bool room_exceeds(U128 r, U128 f) {
  U128 sq, prod;
  if (__builtin_mul_overflow(f, f, &sq) || __builtin_mul_overflow(sq, static_cast<U128>(SEC_CONST), &prod))
    return false;
  return r > prod;
}

struct NativeArithmetic {
  static void clear_bound(unsigned a) { n_bound[a] = 0; }
  static bool bound_above(unsigned a, uint64_t b) { return n_bound[a] > b; }
  static uint64_t bound_word(unsigned a) { return static_cast<uint64_t>(n_bound[a]); }
  static bool room_below(unsigned a, uint64_t b) { return n_residue[a] < b; }
  static bool reach(unsigned a, uint64_t b) {
    const U128 q = n_residue[a - 1] / b;
    U128 P = b, Q = b - 1;
    while (P <= q) {
      P *= b;  // P <= q * b <= residue: no overflow
      Q *= b - 1;
    }
    U128 lhs, rhs;
    if (!__builtin_mul_overflow(n_presum[a - 1], P, &lhs) && !__builtin_mul_overflow(n_factored[a - 1], Q, &rhs) &&
        !__builtin_mul_overflow(rhs, static_cast<U128>(2), &rhs))
      return lhs > rhs;
    // A jump far beyond the room: settle it in big integers.
    mpz_of(gtmp, n_presum[a - 1]);
    mpz_of(ltmp1, P);
    mpz_mul(gtmp, gtmp, ltmp1);
    mpz_of(gtmp2, n_factored[a - 1]);
    mpz_of(ltmp2, Q);
    mpz_mul(gtmp2, gtmp2, ltmp2);
    mpz_mul_2exp(gtmp2, gtmp2, 1);
    return mpz_cmp(gtmp, gtmp2) > 0;
  }
  static void fill(unsigned a, uint64_t b) {
    n_factored[a] = n_factored[a - 1] * b;
    n_presum[a] = n_presum[a - 1] * (static_cast<U128>(b) + 1);
  }
  static void raise(unsigned a, uint64_t b) {
    n_factored[a] *= b;
    n_presum[a] = n_presum[a] * b + n_presum[a - 1];
  }
  static bool abundant(unsigned a) { return 2 * n_factored[a] <= n_presum[a]; }
  static void test(unsigned a) {
    const U128 n = n_factored[a];
    if (lower_kind > 0 || (lower_kind == 0 && n <= n_lower)) return;
    mpz_of(factored[a], n);  // named by a findings line, and dropped from its own list
    check_weird_native(n, n_presum[a]);
  }
  static void set_room(unsigned a, uint64_t b) {
    n_residue[a] = (multip[a] == 1 ? n_residue[a - 1] : n_residue[a]) / b;
  }
  static bool set_bound(unsigned a) {
    const __int128 twice = static_cast<__int128>(2 * n_factored[a]);
    const __int128 num = twice - static_cast<__int128>(static_cast<uint64_t>(excess_bound + 1));
    const __int128 den = twice - static_cast<__int128>(n_presum[a]);
    const __int128 q = num / den;  // truncates toward zero, as the big-integer quotient
    const __int128 floor_bound = static_cast<__int128>(next_factor[a] - 1);
    n_bound[a] = static_cast<U128>(q < floor_bound ? floor_bound : q);
    return n_residue[a] >= n_bound[a];
  }
  static void policy(unsigned d) {
    run_entry_policy(d, !room_exceeds(n_residue[d - 1], n_bound[d - 1]) && room_exceeds(n_residue[d - 2], n_bound[d - 2]));
  }
};

template <class Arith>
void walk(unsigned depth) {
  if (depth == 2 && factor[1] > 3) {
    // Slot 2 is never opened under a first prime of 11 or more.
    if (slotptr == depth) settle_resume();
    return;
  }
  if (depth >= 3) Arith::policy(depth);

  unsigned a = slotptr;
  if (depth < a) {
    // Resume descent: walk down the restored path without opening slots.
    walk<Arith>(depth + 1);
    slotptr = slotptr - 1;
    a = slotptr;
  } else {
    settle_resume();
  }

  bool abundant = false;
  for (;;) {
    uint64_t b;
    if (factor[a] == 0) {
      // Open: the first prime of the slot.
      b = next_factor[a - 1];
      uint64_t i = factor[a - 1] + 1;
      if (Arith::bound_above(a - 1, b)) {
        // Slot jump: primes below the factor bound only yield abundances above excess_bound.
        const uint64_t f = Arith::bound_word(a - 1);
        if (f <= TABLE_LAST_PRIME - 1) {
          i = tablePrimeAtLeast(f);
          b = primes[i];
        } else {
          b = scanPrimeFrom(f % 2 ? f : f + 1);
          i = factor[a - 1] + 1 + prime_cnt;
        }
        if (!Arith::reach(a, b)) {
          clear_slot_numbers(a);
          Arith::clear_bound(a);
          return;
        }
      }
      if (Arith::room_below(a - 1, b)) return;
      factor[a] = i;
      factor_val[a] = b;
      multip[a] = 1;
      next_factor[a] = nextTablePrime(b, i);
      Arith::fill(a, b);
    } else if (!abundant && !Arith::room_below(a, factor_val[a])) {
      // Raise: the next power of the slot's prime.
      b = factor_val[a];
      ++multip[a];
      Arith::raise(a, b);
    } else {
      // Advance: the following prime.
      b = next_factor[a];
      const uint64_t i = factor[a] + 1;
      if (Arith::room_below(a - 1, b) || ((i & 15) == 0 && !Arith::reach(a, b))) {
        clear_slot_numbers(a);
        Arith::clear_bound(a);
        return;
      }
      factor[a] = i;
      factor_val[a] = b;
      multip[a] = 1;
      next_factor[a] = nextTablePrime(b, i);
      Arith::fill(a, b);
    }

    // Classify the candidate: abundant or perfect ones are tested and close
    // their branch; deficient ones are extended while room is left.
    if (Arith::abundant(a)) {
      Arith::test(a);
      abundant = true;
      continue;
    }
    Arith::set_room(a, b);
    abundant = false;
    if (Arith::room_below(a, next_factor[a])) continue;
    if (!Arith::set_bound(a)) continue;

    slotptr = a + 1;
    walk<Arith>(depth + 1);
    slotptr = slotptr - 1;
  }
}

// Copies the loaded slots into the native shadows; false when the walk must
// stay in big integers.
bool enter_native() {
  if (mpz_sgn(upperbound) < 0 || mpz_sizeinbase(upperbound, 2) > NATIVE_BITS) return false;
  for (unsigned i = 0; i < slotptr; ++i) {
    n_factored[i] = u128_of(factored[i]);
    n_presum[i] = u128_of(presum[i]);
    n_residue[i] = u128_of(residue[i]);
    n_bound[i] = mpz_sgn(factor_bound[i]) > 0 ? u128_of(factor_bound[i]) : 0;
  }
  if (mpz_sgn(lowerbound) < 0) {
    lower_kind = -1;
  } else if (mpz_sizeinbase(lowerbound, 2) > 127) {
    lower_kind = 1;
  } else {
    lower_kind = 0;
    n_lower = u128_of(lowerbound);
  }
  return true;
}

}  // namespace

void resume_begin(bool from_checkpoint) { take_back_pending = from_checkpoint; }

void resume_sector_counted() { take_back_pending = false; }

void search(unsigned depth) {
  if (depth == 1 && enter_native())
    walk<NativeArithmetic>(depth);
  else
    walk<BigArithmetic>(depth);
}

void search_in_big_integers(unsigned depth) { walk<BigArithmetic>(depth); }
