// Reading a claimed number: an argument of `abundia-grid verify`, a line of
// its standard input, or a finding line as a host reports it ("N is WEIRD
// ODD!!!", "N: too many divisors"). Whatever the bytes, the outcome is a
// number the verifier handles or a one-line reason why it is not one.
#pragma once

#include <string>

#include "base/wide_int.h"

enum class ClaimKind { Plain, Weird, TooManyDivisors };
enum class NumberStatus { Ok, NotANumber, OutOfRange };

// The verifier handles 1 <= N < 2^128: every number the worker can reach.
constexpr unsigned MAX_NUMBER_DIGITS = 39;  // 2^128 - 1 has 39 digits

struct ClaimedNumber {
  ClaimKind kind = ClaimKind::Plain;
  NumberStatus status = NumberStatus::NotANumber;
  U128 value = 0;      // when Ok
  std::string shown;   // the number as given, safe as one CSV field (see shown_text)
  std::string reason;  // when not Ok: one line, no commas
};

// Reads `text` (blanks, tabs and carriage returns around it are ignored). A
// finding line is recognised by its tail; the number is then what precedes
// it. The number must be written as the worker writes numbers: decimal
// digits, no sign, no leading zero.
ClaimedNumber read_claim(const std::string &text);

// `text` made safe for one field of a CSV line and for a log: printable
// ASCII with commas, quotes and other bytes replaced by '?', and at most 64
// characters followed by "..." and the full length when longer.
std::string shown_text(const std::string &text);

// The decimal digits of v.
std::string decimal(U128 v);
