// Fuzz target for the finding reader and the verification behind it.
//
// Every input is a line as a host (or an operator) could hand to
// `abundia-grid verify`. It must end in one of two ways:
//  - read as a number in range: the number shown is its decimal digits, and
//    they stand in the input; a finding line's tail stands at its end;
//  - refused as not a number or out of range, with a reason, and a number
//    shown that is safe as one CSV field.
// Numbers below 2^90 are then verified under a short limit: the verdict's
// CSV line has exactly four fields on one line, a semiperfect verdict carries
// a certificate that holds, and no other verdict carries one.
//
// A broken invariant aborts with a message on standard error, which libFuzzer
// records as a crash together with the input.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "tools/verify/certificate.h"
#include "tools/verify/verifier.h"

const char *const FUZZ_TARGET_NAME = "finding reader";

namespace {

const U128 VERIFIED_BELOW = static_cast<U128>(1) << 90;

bool safe_field(const std::string &s) {
  for (char c : s)
    if (c < 32 || c > 126 || c == ',' || c == '"') return false;
  return true;
}

void check_reading(const ClaimedNumber &c, const std::string &input) {
  EXPECT(safe_field(c.shown), "the number shown is not a safe CSV field");
  EXPECT(c.shown.size() <= 64 + 32, "%zu bytes shown", c.shown.size());
  if (c.status != NumberStatus::Ok) {
    EXPECT(!c.reason.empty() && safe_field(c.reason), "a refusal without a plain reason: '%s'", c.reason.c_str());
    return;
  }
  EXPECT(c.value >= 1, "read 0 as a number in range");
  EXPECT(c.shown == decimal(c.value), "shown '%s' is not the value read", c.shown.c_str());
  EXPECT(input.find(c.shown) != std::string::npos, "'%s' is not in the input", c.shown.c_str());
  const char *tail = c.kind == ClaimKind::Weird             ? " is WEIRD ODD!!!"
                     : c.kind == ClaimKind::TooManyDivisors ? ": too many divisors"
                                                            : nullptr;
  if (tail != nullptr) EXPECT(input.find(tail) != std::string::npos, "a finding kind without its tail");
}

void check_verification(const ClaimedNumber &c, const Verification &v) {
  const std::string line = verification_csv(c, v);
  size_t commas = 0;
  for (char ch : line) {
    EXPECT(ch != '\n' && ch != '\r', "a line break in the CSV line");
    commas += ch == ',';
  }
  EXPECT(commas == 3, "%zu commas in '%s'", commas, line.c_str());
  if (v.verdict == Verdict::Semiperfect) {
    EXPECT(certificate_holds(c.value, v.certificate), "a certificate that does not hold for %s", c.shown.c_str());
  } else {
    EXPECT(v.certificate.empty(), "a certificate with the verdict %s", verdict_name(v.verdict));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string input(reinterpret_cast<const char *>(data), size);
  const ClaimedNumber c = read_claim(input);
  check_reading(c, input);
  if (c.status == NumberStatus::Ok && c.value >= VERIFIED_BELOW) return 0;
  VerifyOptions options;
  options.allow_even = size > 0 && (data[0] & 1) != 0;
  options.seconds = 0.05;
  check_verification(c, verify_claim(c, options));
  return 0;
}
