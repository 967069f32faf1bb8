// The verifier's own check of a certificate, the last word before a
// semiperfect verdict is reported: it must refuse a certificate wrong in any
// way (a term that is n itself, zero, no divisor, repeated; a sum short of
// n or past it, also where 128 bits would wrap), at any width.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/verify/certificate.h"

namespace {

// 945, the smallest odd abundant number, and a certificate of it.
const std::vector<U128> OF_945 = {315, 189, 135, 105, 63, 45, 35, 27, 21, 9, 1};

std::vector<U128> scaled(std::vector<U128> terms, U128 by) {
  for (U128 &t : terms) t *= by;
  return terms;
}

// Distinct proper divisors of 945 * 2^118 summing to it plus 2^128: every
// proper divisor of 945 times 2^118, every divisor times 2^117, and eight
// of them times 2^116.
std::vector<U128> wrapping_to_945_wide() {
  const U128 w116 = static_cast<U128>(1) << 116;
  std::vector<U128> terms;
  for (U128 d : {315u, 189u, 135u, 105u, 63u, 45u, 35u, 27u, 21u, 15u, 9u, 7u, 5u, 3u, 1u})
    terms.push_back(d * 4 * w116);
  for (U128 d : {945u, 315u, 189u, 135u, 105u, 63u, 45u, 35u, 27u, 21u, 15u, 9u, 7u, 5u, 3u, 1u})
    terms.push_back(d * 2 * w116);
  for (U128 d : {45u, 35u, 21u, 15u, 9u, 7u, 3u, 1u}) terms.push_back(d * w116);
  return terms;
}

TEST(CertificateCheck, RefusesEveryWayACertificateCanBeWrong) {
  const U128 wide = static_cast<U128>(1) << 118;  // 945 * 2^118 < 2^128
  U128 wrapped = 0;
  for (U128 t : wrapping_to_945_wide()) wrapped += t;
  ASSERT_EQ(wrapped, 945 * wide) << "the wrapping fixture must wrap to n";
  const struct {
    const char *what;
    U128 n;
    std::vector<U128> terms;
    bool holds;
  } cases[] = {
      {"the certificate", 945, OF_945, true},
      {"in another order", 945, {1, 9, 21, 27, 35, 45, 63, 105, 135, 189, 315}, true},
      {"n itself", 945, {945}, false},
      {"n itself and zero", 945, {945, 0}, false},
      {"a zero term added", 945, {315, 189, 135, 105, 63, 45, 35, 27, 21, 9, 1, 0}, false},
      {"a term no divisor, the sum right", 945, {315, 189, 135, 105, 63, 45, 35, 27, 21, 10}, false},
      {"a term repeated, the sum right", 945, {315, 189, 135, 105, 45, 45, 45, 35, 21, 9, 1}, false},
      {"the sum short", 945, {315, 189, 135, 105, 63, 45, 35, 27, 21, 9}, false},
      {"the sum past n", 945, {315, 189, 135, 105, 63, 45, 35, 27, 21, 9, 3, 1}, false},
      {"no terms", 945, {}, false},
      {"a term above n", 945, {946}, false},
      {"wide: the certificate", 945 * wide, scaled(OF_945, wide), true},
      {"wide: n itself", 945 * wide, {945 * wide}, false},
      {"wide: the sum past n", 945 * wide, scaled({315, 189, 135, 105, 63, 45, 35, 27, 21, 9, 3, 1}, wide), false},
      {"wide: distinct proper divisors whose sum wraps to n in 128 bits", 945 * wide, wrapping_to_945_wide(), false},
  };
  for (const auto &c : cases) EXPECT_EQ(certificate_holds(c.n, c.terms), c.holds) << c.what;
}

TEST(CertificateText, LargestTermFirstJoinedByPlus) {
  EXPECT_EQ(certificate_text({1, 315, 9, 189}), "315+189+9+1");
  EXPECT_EQ(certificate_text({945 * (static_cast<U128>(1) << 118)}), "314030114004186374973524417991231406080");
}

}  // namespace
