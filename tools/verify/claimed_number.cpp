// The finding reader: a claimed number from an argument, a line or a
// finding line, checked as the worker writes numbers.
#include "tools/verify/claimed_number.h"

#include <cstring>

namespace {

// Turns raw text into a number or a reason. read_claim cuts the blanks at the end, takes off a
// known tail and notes its kind, trims again and hands the rest to read_digits, which tests the
// shape before the range. An accepted number is shown as its value printed back, a refused one as
// a cleaned excerpt of the text.
const char *const WEIRD_TAIL = " is WEIRD ODD!!!";
const char *const TOO_MANY_TAIL = ": too many divisors";
constexpr size_t SHOWN_LIMIT = 64;

bool ends_with(const std::string &s, const char *tail) {
  const size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// s without the blanks, tabs and carriage returns at its end (and, with
// `both`, at its start).
std::string trimmed(const std::string &s, bool both) {
  const char *blank = " \t\r";
  const size_t last = s.find_last_not_of(blank);
  if (last == std::string::npos) return "";
  const size_t first = both ? s.find_first_not_of(blank) : 0;
  return s.substr(first, last - first + 1);
}

// Fills status, value and reason from the number's text.
void read_digits(const std::string &digits, ClaimedNumber &c) {
  // The status is set ahead of the checks it covers, so each early return leaves the right one in
  // place.
  c.status = NumberStatus::NotANumber;
  if (digits.empty()) {
    c.reason = "no number";
    return;
  }
  if (digits[0] == '+' || digits[0] == '-') {
    c.reason = "a sign before the number";
    return;
  }
  for (char ch : digits)
    if (ch < '0' || ch > '9') {
      c.reason = "not a decimal number";
      return;
    }
  if (digits[0] == '0' && digits.size() > 1) {
    c.reason = "a leading zero";
    return;
  }
  c.status = NumberStatus::OutOfRange;
  const std::string range = "the verifier handles 1 <= N < 2^128";
  if (digits.size() > MAX_NUMBER_DIGITS) {
    c.reason = std::to_string(digits.size()) + " digits: " + range;
    return;
  }
  U128 v = 0;
  for (char ch : digits) {
    const unsigned d = static_cast<unsigned>(ch - '0');
    // Tests v * 10 + d against 2^128 - 1 without computing it, as the product could wrap. That
    // limit ends in 455: when v holds its first 38 digits, a last digit of 5 passes and 6 is
    // refused.
    if (v > (~static_cast<U128>(0) - d) / 10) {
      c.reason = "at least 2^128: " + range;
      return;
    }
    v = v * 10 + d;
  }
  if (v == 0) {
    c.reason = "0: " + range;
    return;
  }
  c.status = NumberStatus::Ok;
  c.value = v;
}

}  // namespace

std::string shown_text(const std::string &text) {
  std::string s = text.size() > SHOWN_LIMIT ? text.substr(0, SHOWN_LIMIT) : text;
  for (char &ch : s)
    if (ch < 32 || ch > 126 || ch == ',' || ch == '"') ch = '?';
  // The suffix is added after the cleaning and gives the length of the whole text, not of the
  // excerpt.
  if (text.size() > SHOWN_LIMIT) s += "...(" + std::to_string(text.size()) + " bytes)";
  return s;
}

std::string decimal(U128 v) {
  char digits[40];
  // Digits come out lowest first, so they fill the buffer from its end; the do loop makes 0 print
  // as one digit.
  size_t k = sizeof digits;
  do {
    digits[--k] = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  } while (v != 0);
  return std::string(digits + k, sizeof digits - k);
}

ClaimedNumber read_claim(const std::string &text) {
  ClaimedNumber c;
  std::string number = trimmed(text, false);
  if (ends_with(number, WEIRD_TAIL)) {
    c.kind = ClaimKind::Weird;
    number.resize(number.size() - std::strlen(WEIRD_TAIL));
  } else if (ends_with(number, TOO_MANY_TAIL)) {
    c.kind = ClaimKind::TooManyDivisors;
    number.resize(number.size() - std::strlen(TOO_MANY_TAIL));
  }
  number = trimmed(number, true);
  read_digits(number, c);
  c.shown = c.status == NumberStatus::Ok ? decimal(c.value) : shown_text(number);
  return c;
}
