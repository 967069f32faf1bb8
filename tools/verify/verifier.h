// The verification of one claimed number, from its digits to a verdict: a
// certificate of semiperfection, a refutation by two exact methods that
// agree (weird), or a plain reason (not abundant, even, not a number, out of
// range, undecided within the limit).
#pragma once

#include <string>
#include <vector>

#include "tools/verify/claimed_number.h"

enum class Verdict { Semiperfect, Weird, NotAbundant, Even, NotANumber, OutOfRange, Undecided };

// "semiperfect", "weird", "not-abundant", "even", "not-a-number",
// "out-of-range", "undecided".
const char *verdict_name(Verdict v);

// Complete divisor lists longer than this are not built (4,194,304 entries,
// 128 MB); such a number is decided by the shortcut or stays undecided.
constexpr uint64_t MAX_DIVISOR_LIST = 1u << 22;

struct VerifyOptions {
  bool allow_even = false;  // decide even numbers too (the grid's numbers are odd)
  double seconds = 60;      // CPU seconds for one number
};

struct Verification {
  Verdict verdict = Verdict::Undecided;
  std::vector<U128> certificate;  // Semiperfect: distinct proper divisors summing to the number
  std::string detail;             // one line without commas
  double seconds = 0;             // CPU seconds it took
};

Verification verify_claim(const ClaimedNumber &claim, const VerifyOptions &options);

// The CSV report: this header, then one line per number.
extern const char *const VERIFICATION_CSV_HEADER;  // "number,verdict,certificate,detail"
std::string verification_csv(const ClaimedNumber &claim, const Verification &v);
