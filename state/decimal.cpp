// Digit runs, their 64-bit values and the digits of GMP integers.
#include "state/decimal.h"

bool all_digits(const std::string &s, size_t from, size_t to) {
  if (to <= from || to > s.size()) return false;
  for (size_t k = from; k < to; ++k)
    if (s[k] < '0' || s[k] > '9') return false;
  return true;
}

bool parse_u64(const std::string &s, uint64_t &v) {
  if (!all_digits(s, 0, s.size())) return false;
  uint64_t x = 0;
  for (char ch : s) {
    const uint64_t digit = static_cast<uint64_t>(ch - '0');
    // Checked before multiplying, so x never wraps: with x at 1844674407370955161, a digit 5 gives
    // exactly UINT64_MAX, while 6 is refused.
    if (x > (UINT64_MAX - digit) / 10) return false;
    x = x * 10 + digit;
  }
  v = x;
  return true;
}

std::string mpz_text(const mpz_t v) {
  // Two extra bytes hold a minus sign and the terminating NUL, which mpz_sizeinbase leaves out.
  std::string s(mpz_sizeinbase(v, 10) + 2, '\0');
  mpz_get_str(&s[0], 10, v);
  // The base-10 size may be one too large, so the length comes from the NUL.
  s.resize(std::char_traits<char>::length(s.c_str()));
  return s;
}
