// The portable 128-bit integer that 32-bit builds use in place of the
// compiler's unsigned __int128, held to the built-in type on this 64-bit host:
// every operator on words around the edges of its halves and of its 32-bit
// digits (where carries, borrows and the division's cases change), and on
// random words of random lengths.
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/u128.h"

namespace {

typedef unsigned __int128 Native;

Uint128 portable(Native v) { return Uint128(static_cast<uint64_t>(v >> 64), static_cast<uint64_t>(v), 0); }
Native native(Uint128 v) { return (static_cast<Native>(v.high()) << 64) | v.low(); }

std::string hex(Native v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%016llx%016llx", static_cast<unsigned long long>(v >> 64),
                static_cast<unsigned long long>(v));
  return buf;
}

// Words at the edges: 0, 1, around 2^32, 2^63, 2^64, 2^96, 2^127 and 2^128.
std::vector<Native> edge_values() {
  std::vector<Native> v;
  for (unsigned bit : {0u, 1u, 31u, 32u, 33u, 63u, 64u, 65u, 95u, 96u, 127u}) {
    const Native p = static_cast<Native>(1) << bit;
    v.push_back(p);
    v.push_back(p - 1);
    v.push_back(p + 1);
  }
  v.push_back(0);
  v.push_back(~static_cast<Native>(0));
  v.push_back((static_cast<Native>(0xffffffffu) << 64) | 0xffffffff00000000u);
  v.push_back(static_cast<Native>(2779578568882500000ULL) * 13);
  return v;
}

// Both sides of one binary operation.
void expect_same(Native a, Native b) {
  const Uint128 x = portable(a), y = portable(b);
  const std::string what = hex(a) + " and " + hex(b);
  EXPECT_EQ(hex(native(x + y)), hex(a + b)) << what;
  EXPECT_EQ(hex(native(x - y)), hex(a - b)) << what;
  EXPECT_EQ(hex(native(x * y)), hex(a * b)) << what;
  EXPECT_EQ(hex(native(x & y)), hex(a & b)) << what;
  EXPECT_EQ(hex(native(x | y)), hex(a | b)) << what;
  EXPECT_EQ(hex(native(x ^ y)), hex(a ^ b)) << what;
  if (b != 0) {
    EXPECT_EQ(hex(native(x / y)), hex(a / b)) << what;
    EXPECT_EQ(hex(native(x % y)), hex(a % b)) << what;
  }
  EXPECT_EQ(x < y, a < b) << what;
  EXPECT_EQ(x <= y, a <= b) << what;
  EXPECT_EQ(x == y, a == b) << what;
  Native product;
  Uint128 portable_product;
  const bool overflows = __builtin_mul_overflow(a, b, &product);
  EXPECT_EQ(mul_overflow(x, y, &portable_product), overflows) << what;
  if (!overflows) {
    EXPECT_EQ(hex(native(portable_product)), hex(product)) << what;
  }
}

void expect_same_unary(Native a) {
  const Uint128 x = portable(a);
  EXPECT_EQ(hex(native(~x)), hex(~a));
  for (unsigned k : {0u, 1u, 31u, 32u, 63u, 64u, 65u, 100u, 127u}) {
    EXPECT_EQ(hex(native(x << k)), hex(a << k)) << hex(a) << " << " << k;
    EXPECT_EQ(hex(native(x >> k)), hex(a >> k)) << hex(a) << " >> " << k;
  }
  EXPECT_EQ(static_cast<uint64_t>(x), static_cast<uint64_t>(a));
  EXPECT_EQ(static_cast<uint32_t>(x), static_cast<uint32_t>(a));
  EXPECT_EQ(static_cast<bool>(x), static_cast<bool>(a));
}

TEST(Uint128, MatchesTheBuiltInTypeAtTheEdges) {
  const std::vector<Native> edges = edge_values();
  for (Native a : edges) {
    expect_same_unary(a);
    for (Native b : edges) expect_same(a, b);
  }
}

TEST(Uint128, MatchesTheBuiltInTypeOnRandomWords) {
  std::mt19937_64 rng(20261216);
  // A random word of a random bit length, so that every division path runs.
  auto word = [&rng]() {
    const Native v = (static_cast<Native>(rng()) << 64) | rng();
    return v >> (rng() % 128);
  };
  for (int k = 0; k < 20000; ++k) {
    const Native a = word(), b = word();
    expect_same_unary(a);
    expect_same(a, b);
    if (::testing::Test::HasFailure()) break;
  }
}

TEST(Uint128, ConvertsIntegersAsTheBuiltInTypeDoes) {
  EXPECT_EQ(hex(native(Uint128(-1))), hex(static_cast<Native>(-1)));
  EXPECT_EQ(hex(native(Uint128(int64_t{-7}))), hex(static_cast<Native>(int64_t{-7})));
  EXPECT_EQ(hex(native(Uint128(UINT64_MAX))), hex(static_cast<Native>(UINT64_MAX)));
  EXPECT_EQ(hex(native(Uint128(3u))), hex(3));
  // Mixed with built-in integers as the walk writes them.
  EXPECT_EQ(hex(native(2 * Uint128(UINT64_MAX))), hex(2 * static_cast<Native>(UINT64_MAX)));
  EXPECT_TRUE(Uint128(UINT64_MAX) + 1 > UINT64_MAX);
}

TEST(Uint128, WideProductOfTwoWords) {
  const uint64_t words[] = {
      0, 1, 0xffffffffu, 0x100000000u, UINT64_MAX, 0x8000000000000000u, 205782847, 2779578568882500000u};
  for (uint64_t a : words)
    for (uint64_t b : words) {
      uint64_t hi = 0;
      const uint64_t lo = mul_64x64(a, b, hi);
      const Native p = static_cast<Native>(a) * b;
      EXPECT_EQ(lo, static_cast<uint64_t>(p)) << a << " * " << b;
      EXPECT_EQ(hi, static_cast<uint64_t>(p >> 64)) << a << " * " << b;
    }
}

}  // namespace
