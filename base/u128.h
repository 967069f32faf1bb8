// The unsigned 128-bit integer of the walk, the divisor sums and the prime
// test. Where the compiler has unsigned __int128 (every 64-bit target) U128
// is that type. 32-bit targets such as ARMv7 have none; there U128 is
// Uint128, a pair of 64-bit words with the same operators and the same
// wrap-around modulo 2^128, so that the native paths run there unchanged and
// write the same counters. Uint128 is compiled on every target, so that the
// tests on a 64-bit host hold it to the built-in type.
#pragma once

#include <cstdint>
#include <type_traits>

// The full product of two 64-bit words from four 32-bit products: what a
// 32-bit processor can multiply. Sets hi and returns the low word.
constexpr uint64_t mul_64x64(uint64_t a, uint64_t b, uint64_t &hi) {
  const uint64_t a0 = static_cast<uint32_t>(a), a1 = a >> 32;
  const uint64_t b0 = static_cast<uint32_t>(b), b1 = b >> 32;
  const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const uint64_t mid = (p00 >> 32) + static_cast<uint32_t>(p01) + static_cast<uint32_t>(p10);
  hi = p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32);
  return (mid << 32) | static_cast<uint32_t>(p00);
}

class Uint128 {
 public:
  constexpr Uint128() : lo_(0), hi_(0) {}
  // From any integer, as the built-in type converts: a negative value wraps.
  template <typename T, typename = std::enable_if_t<std::is_integral<T>::value>>
  constexpr Uint128(T v) : lo_(static_cast<uint64_t>(v)), hi_(high_word_of(v)) {}
  constexpr Uint128(uint64_t hi, uint64_t lo, int) : lo_(lo), hi_(hi) {}

  // To an integer: the low bits, as the built-in type converts.
  template <typename T, typename = std::enable_if_t<std::is_integral<T>::value>>
  constexpr explicit operator T() const {
    if constexpr (std::is_same<T, bool>::value) return (lo_ | hi_) != 0;
    return static_cast<T>(lo_);
  }
  constexpr uint64_t low() const { return lo_; }
  constexpr uint64_t high() const { return hi_; }

  friend constexpr bool operator==(const Uint128 &a, const Uint128 &b) { return a.lo_ == b.lo_ && a.hi_ == b.hi_; }
  friend constexpr bool operator!=(const Uint128 &a, const Uint128 &b) { return !(a == b); }
  friend constexpr bool operator<(const Uint128 &a, const Uint128 &b) {
    return a.hi_ < b.hi_ || (a.hi_ == b.hi_ && a.lo_ < b.lo_);
  }
  friend constexpr bool operator>(const Uint128 &a, const Uint128 &b) { return b < a; }
  friend constexpr bool operator<=(const Uint128 &a, const Uint128 &b) { return !(b < a); }
  friend constexpr bool operator>=(const Uint128 &a, const Uint128 &b) { return !(a < b); }

  friend constexpr Uint128 operator+(const Uint128 &a, const Uint128 &b) {
    const uint64_t lo = a.lo_ + b.lo_;
    return Uint128(a.hi_ + b.hi_ + (lo < a.lo_), lo, 0);
  }
  friend constexpr Uint128 operator-(const Uint128 &a, const Uint128 &b) {
    return Uint128(a.hi_ - b.hi_ - (a.lo_ < b.lo_), a.lo_ - b.lo_, 0);
  }
  friend constexpr Uint128 operator*(const Uint128 &a, const Uint128 &b) {
    uint64_t hi = 0;
    const uint64_t lo = mul_64x64(a.lo_, b.lo_, hi);
    return Uint128(hi + a.lo_ * b.hi_ + a.hi_ * b.lo_, lo, 0);
  }
  friend constexpr Uint128 operator/(const Uint128 &a, const Uint128 &b) {
    Uint128 q, r;
    divide(a, b, q, r);
    return q;
  }
  friend constexpr Uint128 operator%(const Uint128 &a, const Uint128 &b) {
    Uint128 q, r;
    divide(a, b, q, r);
    return r;
  }
  friend constexpr Uint128 operator<<(const Uint128 &a, unsigned k) {
    if (k == 0) return a;
    if (k >= 128) return Uint128();
    if (k >= 64) return Uint128(a.lo_ << (k - 64), 0, 0);
    return Uint128((a.hi_ << k) | (a.lo_ >> (64 - k)), a.lo_ << k, 0);
  }
  friend constexpr Uint128 operator>>(const Uint128 &a, unsigned k) {
    if (k == 0) return a;
    if (k >= 128) return Uint128();
    if (k >= 64) return Uint128(0, a.hi_ >> (k - 64), 0);
    return Uint128(a.hi_ >> k, (a.lo_ >> k) | (a.hi_ << (64 - k)), 0);
  }
  friend constexpr Uint128 operator&(const Uint128 &a, const Uint128 &b) {
    return Uint128(a.hi_ & b.hi_, a.lo_ & b.lo_, 0);
  }
  friend constexpr Uint128 operator|(const Uint128 &a, const Uint128 &b) {
    return Uint128(a.hi_ | b.hi_, a.lo_ | b.lo_, 0);
  }
  friend constexpr Uint128 operator^(const Uint128 &a, const Uint128 &b) {
    return Uint128(a.hi_ ^ b.hi_, a.lo_ ^ b.lo_, 0);
  }
  constexpr Uint128 operator~() const { return Uint128(~hi_, ~lo_, 0); }

  constexpr Uint128 &operator+=(const Uint128 &b) { return *this = *this + b; }
  constexpr Uint128 &operator-=(const Uint128 &b) { return *this = *this - b; }
  constexpr Uint128 &operator*=(const Uint128 &b) { return *this = *this * b; }
  constexpr Uint128 &operator/=(const Uint128 &b) { return *this = *this / b; }
  constexpr Uint128 &operator%=(const Uint128 &b) { return *this = *this % b; }
  constexpr Uint128 &operator<<=(unsigned k) { return *this = *this << k; }
  constexpr Uint128 &operator>>=(unsigned k) { return *this = *this >> k; }
  constexpr Uint128 &operator&=(const Uint128 &b) { return *this = *this & b; }
  constexpr Uint128 &operator|=(const Uint128 &b) { return *this = *this | b; }
  constexpr Uint128 &operator++() { return *this += 1u; }
  constexpr Uint128 &operator--() { return *this -= 1u; }

  // q = a / b and r = a % b; b = 0 gives q = r = 0 (the caller never divides by 0).
  static constexpr void divide(const Uint128 &a, const Uint128 &b, Uint128 &q, Uint128 &r) {
    if (b.hi_ == 0 && a.hi_ == 0) {
      // Both in one word: the common case of the walk's rooms below 2^64.
      q = b.lo_ == 0 ? 0u : a.lo_ / b.lo_;
      r = b.lo_ == 0 ? 0u : a.lo_ % b.lo_;
      return;
    }
    if (a < b) {
      q = 0u;
      r = a;
      return;
    }
    if (b.hi_ == 0 && (b.lo_ >> 32) == 0) {
      // A divisor of one 32-bit digit: long division digit by digit.
      const uint64_t d = b.lo_;
      uint64_t rem = 0;
      uint64_t digits[4] = {a.hi_ >> 32, a.hi_ & 0xffffffffu, a.lo_ >> 32, a.lo_ & 0xffffffffu};
      for (uint64_t &digit : digits) {
        const uint64_t cur = (rem << 32) | digit;
        digit = cur / d;
        rem = cur % d;
      }
      q = Uint128((digits[0] << 32) | digits[1], (digits[2] << 32) | digits[3], 0);
      r = rem;
      return;
    }
    // Shift and subtract, one quotient bit per step from the highest one
    // the divisor can reach.
    const unsigned shift = b.leading_zeros() - a.leading_zeros();
    Uint128 d = b << shift;
    Uint128 rem = a, quot;
    for (unsigned k = 0; k <= shift; ++k) {
      quot <<= 1;
      if (rem >= d) {
        rem -= d;
        quot.lo_ |= 1;
      }
      d >>= 1;
    }
    q = quot;
    r = rem;
  }

  // Leading zero bits, 128 for 0.
  constexpr unsigned leading_zeros() const {
    if (hi_ != 0) return static_cast<unsigned>(__builtin_clzll(hi_));
    if (lo_ != 0) return 64 + static_cast<unsigned>(__builtin_clzll(lo_));
    return 128;
  }

 private:
  template <typename T>
  static constexpr uint64_t high_word_of(T v) {
    if constexpr (std::is_signed<T>::value) return v < 0 ? ~uint64_t{0} : 0;
    (void)v;
    return 0;
  }

  uint64_t lo_;
  uint64_t hi_;
};

// r = a * b; true when the exact product does not fit in 128 bits.
inline bool mul_overflow(Uint128 a, Uint128 b, Uint128 *r) {
  if (a.high() != 0 && b.high() != 0) return true;
  uint64_t hi = 0, cross_hi_a = 0, cross_hi_b = 0;
  const uint64_t lo = mul_64x64(a.low(), b.low(), hi);
  const uint64_t cross_a = mul_64x64(a.high(), b.low(), cross_hi_a);
  const uint64_t cross_b = mul_64x64(a.low(), b.high(), cross_hi_b);
  // One of the cross products is 0, so their sum cannot carry.
  const uint64_t cross = cross_a + cross_b;
  const uint64_t top = hi + cross;
  *r = Uint128(top, lo, 0);
  return cross_hi_a != 0 || cross_hi_b != 0 || top < hi;
}

#ifdef __SIZEOF_INT128__
typedef unsigned __int128 U128;

inline bool mul_overflow(U128 a, U128 b, U128 *r) { return __builtin_mul_overflow(a, b, r); }
#else
typedef Uint128 U128;
#endif
