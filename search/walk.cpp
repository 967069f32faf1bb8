// Depth-first enumeration of odd candidates by their prime factorisation,
// keeping product, divisor sum and remaining room per slot so that no number
// is ever factorised. Subtrees that cannot yield an abundant number, or only
// numbers of too large an abundance, are cut off.
//
// The walk is written once over an arithmetic backend that holds the slots'
// products, divisor sums, rooms and factor bounds: big integers
// (search/slot_values.h), or native 128-bit copies of them when the upper
// bound is small enough that every value of the walk provably fits (the
// common case, and several times faster). Both follow the same steps, so
// they visit, count and write exactly the same.
#include "search/walk.h"

#include "primes/prime_scan.h"
#include "primes/prime_table.h"
#include "search/slot_values.h"

namespace {

// The reach test runs at every REACH_TEST_PERIOD-th advance of a slot: it
// costs more than the advance, and the room test alone ends most slots.
constexpr uint64_t REACH_TEST_PERIOD = 16;

// sigma * P > 2 * product * Q, in big integers: the abundancy bound of the
// reach test, sigma/product * P/Q > 2.
bool abundancy_exceeds_two(mpz_srcptr sigma, mpz_srcptr product, mpz_srcptr P, mpz_srcptr Q) {
  mpz_t lhs, rhs;
  mpz_inits(lhs, rhs, nullptr);
  mpz_mul(lhs, sigma, P);
  mpz_mul(rhs, product, Q);
  mpz_mul_2exp(rhs, rhs, 1);
  const bool exceeds = mpz_cmp(lhs, rhs) > 0;
  mpz_clears(lhs, rhs, nullptr);
  return exceeds;
}

// Big integers: the slot values as SlotValues keeps them.
class BigArithmetic {
 public:
  explicit BigArithmetic(SearchState &s) : s_(s), v_(s) { mpz_inits(q_, P_, Q_, sq_, nullptr); }
  ~BigArithmetic() { mpz_clears(q_, P_, Q_, sq_, nullptr); }

  void clear_bound(unsigned a) { mpz_set_ui(v_.factor_bound[a], 0); }
  bool bound_above(unsigned a, uint64_t b) const { return mpz_cmp_u64(v_.factor_bound[a], b) > 0; }
  uint64_t bound_word(unsigned a) const { return mpz_to_u64(v_.factor_bound[a]); }
  bool room_below(unsigned a, uint64_t b) const { return mpz_cmp_u64(v_.room[a], b) < 0; }

  // Can slot a, starting at prime b, and the slots after it still reach an
  // abundant number? Every candidate below multiplies product[a-1] by at most
  // k primes of at least b, with b^k > room[a-1]/b, so its abundancy stays
  // below sigma[a-1]*b^k / (product[a-1]*(b-1)^k).
  bool reach(unsigned a, uint64_t b) {
    mpz_tdiv_q_u64(q_, v_.room[a - 1], b);
    u64_to_mpz(P_, b);
    u64_to_mpz(Q_, b - 1);
    while (mpz_cmp(P_, q_) <= 0) {
      mpz_mul_u64(P_, P_, b);
      mpz_mul_u64(Q_, Q_, b - 1);
    }
    return abundancy_exceeds_two(v_.sigma[a - 1], v_.product[a - 1], P_, Q_);
  }
  void fill(unsigned a, uint64_t b) {
    mpz_mul_u64(v_.product[a], v_.product[a - 1], b);
    mpz_mul_u64(v_.sigma[a], v_.sigma[a - 1], b + 1);
  }
  void raise(unsigned a, uint64_t b) {
    mpz_mul_u64(v_.product[a], v_.product[a], b);
    mpz_mul_u64(v_.sigma[a], v_.sigma[a], b);
    mpz_add(v_.sigma[a], v_.sigma[a], v_.sigma[a - 1]);
  }
  bool abundant(unsigned a) {
    mpz_mul_2exp(sq_, v_.product[a], 1);
    return mpz_cmp(sq_, v_.sigma[a]) <= 0;
  }
  void test(unsigned a, const WalkHooks &h) {
    if (h.test == nullptr || mpz_cmp(v_.product[a], s_.lowerbound) <= 0) return;
    mpz_mul_2exp(sq_, v_.product[a], 1);
    mpz_sub(sq_, v_.sigma[a], sq_);
    const U128 abundance = mpz_sizeinbase(sq_, 2) <= 128 ? mpz_to_u128(sq_) : ~static_cast<U128>(0);
    h.test(s_, mpz_to_u128(v_.product[a]), abundance);
  }
  void set_room(unsigned a, uint64_t b) {
    mpz_tdiv_q_u64(v_.room[a], s_.exponent[a] == 1 ? v_.room[a - 1] : v_.room[a], b);
  }
  // True when the room reaches the factor bound.
  bool set_bound(unsigned a) {
    v_.set_factor_bound(s_, a);
    return mpz_cmp(v_.room[a], v_.factor_bound[a]) >= 0;
  }
  bool room_exceeds_sector(unsigned a) const { return v_.room_exceeds_sector(a); }

 private:
  SearchState &s_;
  SlotValues v_;
  mpz_t q_, P_, Q_, sq_;
};

// Native copies of the slot values. Used while upperbound < 2^100: then every
// product and divisor sum of the walk stays below 2^103, the factor-bound
// numerator fits a signed 128-bit integer, and the few products that may not
// fit (reach test, sector test) are checked.
constexpr unsigned NATIVE_BITS = 100;

// n / d, by one 64-bit division when both fit in 64 bits: the common case of
// the rooms and bounds below. The 128-bit division is a library call, and
// on Windows x64 its arguments and result also pass through memory.
inline U128 quotient(U128 n, U128 d) {
  if (((n | d) >> 64) == 0) return static_cast<uint64_t>(n) / static_cast<uint64_t>(d);
  return n / d;
}

class NativeArithmetic {
 public:
  explicit NativeArithmetic(SearchState &s) : s_(s) {}

  // Takes the values of the loaded path's slots; false when the walk must
  // stay in big integers.
  bool enter() {
    if (mpz_sgn(s_.upperbound) < 0 || mpz_sizeinbase(s_.upperbound, 2) > NATIVE_BITS) return false;
    const SlotValues v(s_);
    for (unsigned i = 0; i < s_.slotptr; ++i) {
      product_[i] = mpz_to_u128(v.product[i]);
      sigma_[i] = mpz_to_u128(v.sigma[i]);
      room_[i] = mpz_to_u128(v.room[i]);
      bound_[i] = mpz_sgn(v.factor_bound[i]) > 0 ? mpz_to_u128(v.factor_bound[i]) : 0;
    }
    if (mpz_sgn(s_.lowerbound) < 0) {
      lower_kind_ = -1;
    } else if (mpz_sizeinbase(s_.lowerbound, 2) > 127) {
      lower_kind_ = 1;
    } else {
      lower_kind_ = 0;
      lower_ = mpz_to_u128(s_.lowerbound);
    }
    return true;
  }

  void clear_bound(unsigned a) { bound_[a] = 0; }
  bool bound_above(unsigned a, uint64_t b) const { return bound_[a] > b; }
  uint64_t bound_word(unsigned a) const { return static_cast<uint64_t>(bound_[a]); }
  bool room_below(unsigned a, uint64_t b) const { return room_[a] < b; }
  bool reach(unsigned a, uint64_t b) {
    const U128 q = quotient(room_[a - 1], b);
    U128 P = b, Q = b - 1;
    while (P <= q) {
      P *= b;  // P <= q * b <= room: no overflow
      Q *= b - 1;
    }
    U128 lhs, rhs;
    if (!mul_overflow(sigma_[a - 1], P, &lhs) && !mul_overflow(product_[a - 1], Q, &rhs) &&
        !mul_overflow(rhs, static_cast<U128>(2), &rhs))
      return lhs > rhs;
    // A jump far beyond the room: settle it in big integers.
    mpz_t sigma, product, big_P, big_Q;
    mpz_inits(sigma, product, big_P, big_Q, nullptr);
    u128_to_mpz(sigma, sigma_[a - 1]);
    u128_to_mpz(product, product_[a - 1]);
    u128_to_mpz(big_P, P);
    u128_to_mpz(big_Q, Q);
    const bool exceeds = abundancy_exceeds_two(sigma, product, big_P, big_Q);
    mpz_clears(sigma, product, big_P, big_Q, nullptr);
    return exceeds;
  }
  void fill(unsigned a, uint64_t b) {
    product_[a] = product_[a - 1] * b;
    sigma_[a] = sigma_[a - 1] * (static_cast<U128>(b) + 1);
  }
  void raise(unsigned a, uint64_t b) {
    product_[a] *= b;
    sigma_[a] = sigma_[a] * b + sigma_[a - 1];
  }
  bool abundant(unsigned a) const { return 2 * product_[a] <= sigma_[a]; }
  void test(unsigned a, const WalkHooks &h) {
    if (h.test == nullptr) return;
    const U128 n = product_[a];
    if (lower_kind_ > 0 || (lower_kind_ == 0 && n <= lower_)) return;
    h.test(s_, n, sigma_[a] - 2 * n);
  }
  void set_room(unsigned a, uint64_t b) { room_[a] = quotient(s_.exponent[a] == 1 ? room_[a - 1] : room_[a], b); }
  // The quotient (2 product - (abundance bound + 1)) / (2 product - sigma) of
  // the factor bound (SlotValues::set_factor_bound), in unsigned words: the denominator is positive (the
  // candidate is deficient), and a numerator below 0 truncates to a quotient
  // of at most 0, below the floor of next_prime - 1 >= 2.
  bool set_bound(unsigned a) {
    const U128 twice = 2 * product_[a];
    const uint64_t subtrahend = s_.abundance_bound + 1;  // wraps as in the big-integer bound
    const U128 floor_bound = s_.next_prime[a] - 1;
    if (twice <= subtrahend) {
      bound_[a] = floor_bound;
    } else {
      const U128 q = quotient(twice - subtrahend, twice - sigma_[a]);
      bound_[a] = q < floor_bound ? floor_bound : q;
    }
    return room_[a] >= bound_[a];
  }
  // room[a] > SECTOR_FACTOR * factor_bound[a]^2, exactly.
  bool room_exceeds_sector(unsigned a) const {
    U128 sq, prod;
    if (mul_overflow(bound_[a], bound_[a], &sq) || mul_overflow(sq, static_cast<U128>(SECTOR_FACTOR), &prod))
      return false;
    return room_[a] > prod;
  }

 private:
  SearchState &s_;
  U128 product_[SLOT_COUNT], sigma_[SLOT_COUNT], room_[SLOT_COUNT], bound_[SLOT_COUNT];
  int lower_kind_ = 0;  // -1: every n is above lowerbound, 1: none is, 0: compare with lower_
  U128 lower_ = 0;
};

template <class Arith>
class Walker {
 public:
  Walker(SearchState &s, Arith &arith, const WalkHooks &hooks)
      : s_(s), arith_(arith), hooks_(hooks), dry_(hooks.test == nullptr) {}

  WalkStep walk(unsigned depth);

 private:
  // The resume descent has reached the first new slot.
  void settle_resume() {
    if (s_.resume_take_back) {
      s_.resume_take_back = false;
      --s_.sec_num;
    }
  }

  // Slot a at the prime b of ordinal i.
  void enter_prime(unsigned a, uint64_t i, uint64_t b) {
    s_.ordinal[a] = i;
    s_.prime[a] = b;
    s_.exponent[a] = 1;
    s_.next_prime[a] = next_prime_after(b, i, s_.primepoint);
    arith_.fill(a, b);
  }

  // Slot a has no more primes: empty it for the next opening.
  void close_slot(unsigned a) {
    s_.ordinal[a] = 0;
    s_.prime[a] = 0;
    s_.exponent[a] = 0;
    s_.next_prime[a] = 0;
    arith_.clear_bound(a);
  }

  // Leaves the call at `depth` at once: its slot and the restored slots
  // below it are emptied as the calls would have left them on return.
  void leave_subtree(unsigned depth) {
    for (unsigned i = depth; i < s_.slotptr; ++i) close_slot(i);
    s_.slotptr = depth;
  }

  SearchState &s_;
  Arith &arith_;
  const WalkHooks &hooks_;
  const bool dry_;
};

template <class Arith>
WalkStep Walker<Arith>::walk(unsigned depth) {
  if (depth == 2 && s_.ordinal[1] > POSITION_OF_7) {
    // Slot 2 is never opened under a first prime of 11 or more.
    if (s_.slotptr == depth) settle_resume();
    return WalkStep::Go;
  }
  if (depth >= 3) {
    const bool sector_start = is_sector_start(arith_, depth);
    if (hooks_.at_entry(s_, sector_start, hooks_.context) == WalkStep::Stop) return WalkStep::Stop;
  }
  // Along a path the room never grows and the factor bound always does (the
  // next slot's prime is at least the bound, and its own bound at least its
  // following prime - 1). So once the room after slot depth-1 is within the
  // sector bound it stays within it in every slot below: no call in this
  // subtree can start a sector, and a dry walk need not go in.
  if ((dry_ || hooks_.enter_inner != nullptr) && depth >= 2 && !arith_.room_exceeds_sector(depth - 1) &&
      (dry_ || !hooks_.enter_inner(s_, depth, hooks_.context))) {
    leave_subtree(depth);
    return WalkStep::Go;
  }

  unsigned a = s_.slotptr;
  if (depth < a) {
    // Resume descent: walk down the restored path without opening slots.
    if (walk(depth + 1) == WalkStep::Stop) return WalkStep::Stop;
    s_.slotptr = s_.slotptr - 1;
    a = s_.slotptr;
  } else {
    settle_resume();
  }

  bool abundant = false;
  for (;;) {
    uint64_t b;
    if (s_.ordinal[a] == 0) {
      // Open: the first prime of the slot.
      b = s_.next_prime[a - 1];
      uint64_t i = s_.ordinal[a - 1] + 1;
      if (arith_.bound_above(a - 1, b)) {
        // Slot jump: primes below the factor bound only yield abundances above the abundance bound.
        const uint64_t f = arith_.bound_word(a - 1);
        if (f <= TABLE_LAST_PRIME - 1) {
          i = table_position_at_least(f, s_.primepoint);
          b = primes[static_cast<size_t>(i)];  // a table position: below TABLE_PRIME_COUNT
        } else {
          b = scan_prime_from(f % 2 ? f : f + 1, s_.primepoint);
          i = s_.ordinal[a - 1] + 1 + TABLE_PRIME_COUNT;
        }
        if (!arith_.reach(a, b)) {
          close_slot(a);
          return WalkStep::Go;
        }
      }
      if (arith_.room_below(a - 1, b)) return WalkStep::Go;
      enter_prime(a, i, b);
    } else if (!abundant && !arith_.room_below(a, s_.prime[a])) {
      // Raise: the next power of the slot's prime.
      b = s_.prime[a];
      ++s_.exponent[a];
      arith_.raise(a, b);
    } else {
      // Advance: the following prime.
      b = s_.next_prime[a];
      const uint64_t i = s_.ordinal[a] + 1;
      if (arith_.room_below(a - 1, b) || (i % REACH_TEST_PERIOD == 0 && !arith_.reach(a, b))) {
        close_slot(a);
        return WalkStep::Go;
      }
      enter_prime(a, i, b);
    }

    // Classify the candidate: abundant or perfect ones are tested and close
    // their branch; deficient ones are extended while room is left.
    if (arith_.abundant(a)) {
      arith_.test(a, hooks_);
      abundant = true;
      continue;
    }
    arith_.set_room(a, b);
    abundant = false;
    if (arith_.room_below(a, s_.next_prime[a])) continue;
    if (!arith_.set_bound(a)) continue;

    s_.slotptr = a + 1;
    if (walk(depth + 1) == WalkStep::Stop) return WalkStep::Stop;
    s_.slotptr = s_.slotptr - 1;
  }
}

template <class Arith>
WalkStep walk_with(SearchState &s, Arith &arith, const WalkHooks &hooks) {
  Walker<Arith> walker(s, arith, hooks);
  return walker.walk(1);
}

}  // namespace

WalkStep walk(SearchState &s, const WalkHooks &hooks) {
  NativeArithmetic native(s);
  if (native.enter()) return walk_with(s, native, hooks);
  return walk_in_big_integers(s, hooks);
}

WalkStep walk_in_big_integers(SearchState &s, const WalkHooks &hooks) {
  BigArithmetic big(s);
  return walk_with(s, big, hooks);
}

WalkStep count_sector(SearchState &s) {
  s.resume_take_back = false;
  --s.sec_num;
  return s.sec_num == 0 ? WalkStep::Stop : WalkStep::Go;
}
