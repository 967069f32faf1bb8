// Reader of result files for the operator's tools: exact lines first, then
// the worker's own state reader on them, then the tail.
#include "tools/common/result_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "primes/prime_table.h"
#include "state/decimal.h"
#include "state/state_file.h"
#include "tools/common/upload.h"

namespace {

std::string at(size_t line, const std::string &what) { return "line " + std::to_string(line) + ": " + what; }

// Decimal digits without a leading zero (except "0" itself), as the worker
// writes its numbers.
bool canonical_unsigned(const std::string &s, size_t from, size_t to) {
  return all_digits(s, from, to) && !(s[from] == '0' && to - from > 1);
}

bool canonical_signed(const std::string &s) {
  if (!s.empty() && s[0] == '-') return s != "-0" && canonical_unsigned(s, 1, s.size());
  return canonical_unsigned(s, 0, s.size());
}

bool canonical_slot(const std::string &s) {
  const size_t b1 = s.find(' ');
  if (b1 == std::string::npos) return false;
  const size_t b2 = s.find(' ', b1 + 1);
  if (b2 == std::string::npos) return false;
  return canonical_unsigned(s, 0, b1) && canonical_unsigned(s, b1 + 1, b2) && canonical_unsigned(s, b2 + 1, s.size());
}

bool ends_with(const std::string &s, const char *tail) {
  const size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

std::string quoted(const std::string &s) {
  constexpr size_t LIMIT = 64;
  std::string q = s.size() > LIMIT ? s.substr(0, LIMIT) + "..." : s;
  for (char &c : q)
    if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = '?';
  return "'" + q + "'";
}

}  // namespace

void prepare_tables() {
  static bool ready = false;
  if (ready) return;
  if (prime_table_missing()) throw std::runtime_error("can't allocate the prime table");
  // Not filled here: the state reader and the walk's lookups fill the table
  // as far as they need, as in the worker, so that a tool that reads a few
  // results or plans a small walk does not sieve all 5 million primes.
  ready = true;
}

bool parse_result(const std::string &bytes, ResultFile &out, std::string &error) {
  prepare_tables();
  out.state_lines.clear();
  out.findings.clear();
  out.mark = 0;
  if (bytes.empty()) {
    error = at(1, "the file is empty");
    return false;
  }
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    const size_t end = bytes.find('\n', start);
    if (end == std::string::npos) {
      error = at(lines.size() + 1, "cut short: the last line has no line feed");
      return false;
    }
    lines.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }

  for (size_t k = 0; k < HEADER_LINES; ++k) {
    if (k >= lines.size()) {
      error = at(lines.size() + 1, std::string("missing ") + HEADER_LINE_NAMES[k] + " (the file ends)");
      return false;
    }
    const bool ok = k < 2 ? canonical_signed(lines[k]) : canonical_unsigned(lines[k], 0, lines[k].size());
    if (!ok) {
      error = at(k + 1, std::string(HEADER_LINE_NAMES[k]) + " " + quoted(lines[k]) + " is not a plain decimal number");
      return false;
    }
  }
  // The slot count says how many slot lines follow.
  uint64_t slots = 0;
  if (!parse_u64(lines[3], slots) || slots < 1 || slots > SLOT_COUNT - 1) {
    error = at(4, "slot count " + quoted(lines[3]) + " is out of range 1..128");
    return false;
  }
  const size_t state_count = HEADER_LINES - 1 + static_cast<size_t>(slots);
  for (size_t k = HEADER_LINES; k < state_count; ++k) {
    if (k >= lines.size()) {
      error = at(lines.size() + 1, "missing slot line " + std::to_string(k - HEADER_LINES + 1) + " (the file ends)");
      return false;
    }
    if (!canonical_slot(lines[k])) {
      error = at(k + 1, "slot line " + quoted(lines[k]) + " is not 'position exponent prime'");
      return false;
    }
  }
  out.state_lines.assign(lines.begin(), lines.begin() + static_cast<long>(state_count));

  // The worker's reader decides whether the values form a state the walk
  // can start from. Its line numbers are those of the file, since every
  // value stands on a line of its own.
  std::string text;
  for (const std::string &l : out.state_lines) text += l + "\n";
  if (!parse_state(text, out.state, error)) return false;

  const std::vector<std::string> tail(lines.begin() + static_cast<long>(state_count), lines.end());
  if (tail.size() == 1 && (tail[0] == "c" || tail[0] == "t")) {
    out.mark = tail[0][0];
    return true;
  }
  for (size_t k = 0; k < tail.size(); ++k) {
    if (tail[k].empty()) continue;
    if (!is_finding_line(tail[k])) {
      error = at(state_count + k + 1, quoted(tail[k]) + " is neither a completion mark alone nor a finding");
      return false;
    }
    out.findings.push_back(tail[k]);
  }
  return true;
}

bool parse_state(const std::string &text, StateRecord &r, std::string &error) {
  prepare_tables();
  return read_state(text, StateKind::Input, r, error);
}

bool is_finding_line(const std::string &s) {
  for (const char *tail : {" is WEIRD ODD!!!", ": too many divisors"}) {
    if (ends_with(s, tail)) return canonical_unsigned(s, 0, s.size() - std::strlen(tail));
  }
  return false;
}

bool read_unit(const std::string &path, StateRecord &unit, std::string &error, bool *unreadable) {
  std::string bytes, why;
  const bool read = read_named_file(path, bytes, error);
  if (unreadable != nullptr) *unreadable = !read;
  if (!read) return false;
  if (!parse_state(bytes, unit, why)) {
    error = path + ": not a work unit: " + why;
    return false;
  }
  return true;
}

UploadedResult uploaded_result(const std::string &path, std::string bytes) {
  UploadedResult out;
  out.path = path;
  if (bound_upload(bytes, out.problem) == UploadRead::Ok)
    out.well_formed = parse_result(bytes, out.parsed, out.problem);
  out.bytes = std::move(bytes);
  return out;
}

bool read_uploaded_result(const std::string &path, UploadedResult &out, std::string &error) {
  std::string bytes;
  switch (read_upload(path, bytes, error)) {
    case UploadRead::Ok:
      out = uploaded_result(path, std::move(bytes));
      return true;
    case UploadRead::Unreadable:
      error = path + ": can't read: " + error;
      return false;
    case UploadRead::TooLarge:
      break;
  }
  // Kept, unread, as a malformed result.
  out = UploadedResult();
  out.path = path;
  out.problem = error;
  error.clear();
  return true;
}

std::string path_text(const StateRecord &r) {
  std::string s;
  for (uint32_t i = 1; i < r.slotptr; ++i) {
    if (i > 1) s += "/";
    s += std::to_string(r.ordinal[i]) + " " + std::to_string(r.exponent[i]) + " " + std::to_string(r.prime[i]);
  }
  return s;
}
