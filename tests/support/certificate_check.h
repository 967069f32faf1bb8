// The tests' own check of a certificate "d1+d2+...": every term a proper
// divisor of n, no term twice, and the terms summing exactly to n. Written
// apart from the verifier's check, in plain 128-bit arithmetic, so that a
// fault there cannot pass a bad certificate here.
#pragma once

#include <set>
#include <string>

typedef unsigned __int128 U128;

// Empty when the certificate holds for n, else what is wrong with it.
inline std::string certificate_fault(U128 n, const std::string &certificate) {
  if (certificate.empty()) return "no certificate";
  std::set<U128> terms;
  U128 sum = 0;
  size_t at = 0;
  while (at <= certificate.size()) {
    size_t end = certificate.find('+', at);
    if (end == std::string::npos) end = certificate.size();
    if (end == at || end - at > 39) return "a term of no or too many digits at " + std::to_string(at);
    U128 d = 0;
    for (size_t k = at; k < end; ++k) {
      const char c = certificate[k];
      if (c < '0' || c > '9') return "not a digit at " + std::to_string(k);
      const U128 next = d * 10 + static_cast<unsigned>(c - '0');
      if (next / 10 != d) return "a term past 2^128 at " + std::to_string(at);
      d = next;
    }
    if (d == 0 || d >= n) return "a term that is not a proper divisor at " + std::to_string(at);
    if (n % d != 0) return "a term that does not divide n at " + std::to_string(at);
    if (!terms.insert(d).second) return "a term twice at " + std::to_string(at);
    if (sum + d < sum || sum + d > n) return "the sum passes n at " + std::to_string(at);
    sum += d;
    at = end + 1;
  }
  return sum == n ? "" : "the terms sum to less than n";
}
