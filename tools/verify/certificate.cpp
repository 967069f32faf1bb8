// Checking and writing certificates.
#include "tools/verify/certificate.h"

#include <algorithm>
#include <functional>

#include "tools/verify/claimed_number.h"

// Checks a divisor sum on a sorted copy, where equal terms become neighbours, and writes one out
// as text.
bool certificate_holds(U128 n, const std::vector<U128> &terms) {
  std::vector<U128> sorted = terms;
  std::sort(sorted.begin(), sorted.end());
  U128 sum = 0;
  for (size_t k = 0; k < sorted.size(); ++k) {
    const U128 d = sorted[k];
    if (d == 0 || d >= n || n % d != 0) return false;
    if (k > 0 && sorted[k - 1] == d) return false;
    // sum never exceeds n, so n - sum can't wrap, whereas sum + d could pass 2^128 when n is
    // large.
    if (d > n - sum) return false;  // the sum would pass n
    sum += d;
  }
  return sum == n;
}

std::string certificate_text(std::vector<U128> terms) {
  std::sort(terms.begin(), terms.end(), std::greater<U128>());
  std::string s;
  for (U128 d : terms) {
    if (!s.empty()) s += '+';
    s += decimal(d);
  }
  return s;
}
