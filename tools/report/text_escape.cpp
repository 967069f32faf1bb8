// Escaping for HTML and JSON, on text first made valid UTF-8.
#include "tools/report/text_escape.h"

#include <cstdio>

namespace {

const char REPLACEMENT[] = "\xEF\xBF\xBD";  // U+FFFD

// The length of the valid UTF-8 sequence at s[k], or 0 when there is none
// (overlong forms, surrogates and values past U+10FFFF are invalid).
size_t sequence_length(const std::string &s, size_t k) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = byte(k);
  if (c < 0x80) return 1;
  size_t n;
  unsigned long value;
  unsigned long smallest;
  if ((c & 0xE0) == 0xC0) {
    n = 2, value = c & 0x1F, smallest = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3, value = c & 0x0F, smallest = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4, value = c & 0x07, smallest = 0x10000;
  } else {
    // A continuation byte (0x80 to 0xBF) can't open a sequence, and neither can 0xF8 or above.
    return 0;
  }
  if (k + n > s.size()) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((byte(k + i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(k + i) & 0x3F);
  }
  // Checked on the decoded value: C0 AF has the right shape but gives 0x2F, below the 0x80 a
  // two-byte form must reach, so it is refused, while E2 82 AC gives 0x20AC and passes.
  if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

std::string valid_utf8(const std::string &s) {
  std::string out;
  out.reserve(s.size());
  for (size_t k = 0; k < s.size();) {
    const size_t n = sequence_length(s, k);
    if (n == 0) {
      // Only one byte is passed over, so a valid character right after a bad byte is kept. E2 82
      // cut short at the end gives two replacement characters.
      out += REPLACEMENT;
      ++k;
    } else {
      out.append(s, k, n);
      k += n;
    }
  }
  return out;
}

std::string html_text(const std::string &s) {
  std::string out;
  // Going byte by byte is enough: in valid UTF-8 the bytes of a longer sequence are all 0x80 or
  // above, so none can equal a markup character.
  for (char c : valid_utf8(s)) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string json_string(const std::string &s) {
  std::string out = "\"";
  for (char c : valid_utf8(s)) {
    // Where char is signed, bytes from 0x80 up are negative; without the cast they would pass the
    // test below 0x20 and be escaped as control characters.
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\u%04x", u);
      out += hex;
    } else {
      out += c;
    }
  }
  return out + "\"";
}
