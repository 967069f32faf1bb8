// Reader of result files for the operator's tools: exact lines first, then
// the worker's own state reader on them, then the tail.
#include "tools/result_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "primes/prime_table.h"

namespace {

const char *const HEADER_NAMES[9] = {"upper bound", "lower bound",   "abundance bound",
                                     "slot count",  "tested count",  "divisor work count",
                                     "prime step count", "checksum", "sector countdown"};

std::string at(size_t line, const std::string &what) { return "line " + std::to_string(line) + ": " + what; }

// Decimal digits without a leading zero (except "0" itself).
bool canonical_unsigned(const std::string &s, size_t from, size_t to) {
  // The range is half open and an empty one fails, which is how a bare "-" or two spaces in a row
  // in a slot line are refused.
  if (to <= from) return false;
  for (size_t k = from; k < to; ++k)
    if (s[k] < '0' || s[k] > '9') return false;
  return !(s[from] == '0' && to - from > 1);
}

bool canonical_signed(const std::string &s) {
  // "-0" is refused so that zero has a single spelling.
  if (!s.empty() && s[0] == '-') return s != "-0" && canonical_unsigned(s, 1, s.size());
  return canonical_unsigned(s, 0, s.size());
}

bool canonical_slot(const std::string &s) {
  const size_t b1 = s.find(' ');
  if (b1 == std::string::npos) return false;
  const size_t b2 = s.find(' ', b1 + 1);
  if (b2 == std::string::npos) return false;
  // A third space would fall into the last range and fail there as a non-digit, so exactly three
  // numbers pass, as in "1 2 3".
  return canonical_unsigned(s, 0, b1) && canonical_unsigned(s, b1 + 1, b2) && canonical_unsigned(s, b2 + 1, s.size());
}

bool ends_with(const std::string &s, const char *tail) {
  const size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}


// Prepares file content for an error message: text past 64 bytes is cut, and bytes outside
// printable ASCII become "?", so the message stays on one line.
std::string quoted(const std::string &s) {
  constexpr size_t LIMIT = 64;
  std::string q = s.size() > LIMIT ? s.substr(0, LIMIT) + "..." : s;
  for (char &c : q)
    if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = '?';
  return "'" + q + "'";
}

}  // namespace

// Fills the prime table once per process. After a throw `ready` is still false, so a later call
// tries again; parse_result lets the exception through instead of returning false.
void prepare_tables() {
  static bool ready = false;
  if (ready) return;
  if (prime_table_missing()) throw std::runtime_error("can't allocate the prime table");
  fill_prime_table();
  ready = true;
}

// Checks the line syntax first, then the state's values, then the tail, and stops at the first
// error. On false `out` may be partly filled: state_lines is set before the state reader runs, and
// findings may hold the lines accepted so far. `out.held` must point to an object, since the state
// is read into it.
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

  for (size_t k = 0; k < 9; ++k) {
    if (k >= lines.size()) {
      error = at(lines.size() + 1, std::string("missing ") + HEADER_NAMES[k] + " (the file ends)");
      return false;
    }
    const bool ok = k < 2 ? canonical_signed(lines[k]) : canonical_unsigned(lines[k], 0, lines[k].size());
    if (!ok) {
      error = at(k + 1, std::string(HEADER_NAMES[k]) + " " + quoted(lines[k]) + " is not a plain decimal number");
      return false;
    }
  }
  // The slot count as written; the state reader checks its range below.
  size_t slots = 1;
  // A count of four or more digits is not converted, which keeps stoul within range; its full text
  // still goes to the state reader.
  if (lines[3].size() <= 3) slots = std::stoul(lines[3]);
  if (slots < 1 || slots > SLOT_COUNT - 1) {
    error = at(4, "slot count " + quoted(lines[3]) + " is out of range 1..128");
    return false;
  }
  const size_t state_count = 8 + slots;
  for (size_t k = 9; k < state_count; ++k) {
    if (k >= lines.size()) {
      error = at(lines.size() + 1, "missing slot line " + std::to_string(k - 8) + " (the file ends)");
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
  // The stream reads straight from `text`, which must stay alive and unchanged until fclose.
  FILE *in = fmemopen(&text[0], text.size(), "r");
  if (in == nullptr) {
    error = std::string("out of memory: ") + std::strerror(errno);
    return false;
  }
  const bool ok = read_state(in, StateKind::Input, out.held->st, error);
  std::fclose(in);
  if (!ok) return false;

  const std::vector<std::string> tail(lines.begin() + static_cast<long>(state_count), lines.end());
  // A mark counts only as the sole line of the tail. With even a blank line after it, "c" falls to
  // the loop below and is refused as no finding. An empty tail is accepted, with mark 0 and no
  // findings.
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

bool is_finding_line(const std::string &s) {
  for (const char *tail : {" is WEIRD ODD!!!", ": too many divisors"}) {
    // The number before the ending must be canonical too: "945: too many divisors" passes, "0945:
    // too many divisors" does not.
    if (ends_with(s, tail)) return canonical_unsigned(s, 0, s.size() - std::strlen(tail));
  }
  return false;
}

bool read_file(const std::string &path, std::string &bytes, std::string &error) {
  FILE *f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    error = std::strerror(errno);
    return false;
  }
  bytes.clear();
  char chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, n);
  const bool failed = std::ferror(f) != 0;
  // Saved before fclose, which may change errno.
  const int err = errno;
  std::fclose(f);
  if (failed) {
    error = std::strerror(err ? err : EIO);
    return false;
  }
  return true;
}

ReadStatus read_result(const std::string &path, ResultFile &out, std::string &error) {
  std::string bytes;
  if (!read_file(path, bytes, error)) return ReadStatus::Unreadable;
  return parse_result(bytes, out, error) ? ReadStatus::Ok : ReadStatus::Malformed;
}

std::string path_text(const StoredState &st) {
  std::string s;
  // Slot 0 is left out, as in the file, so a state with one slot gives an empty path.
  for (uint32_t i = 1; i < st.slots; ++i) {
    if (i > 1) s += "/";
    s += std::to_string(st.slot[i].position) + " " + std::to_string(st.slot[i].exponent) + " " +
         std::to_string(st.slot[i].prime);
  }
  return s;
}

// Orders paths slot by slot, by prime and then by exponent. Positions are not compared, so 0 does
// not tell that they agree. When one path begins the other, the shorter comes first: 3^2 before
// 3^2 · 5, and 3^2 · 5 before 3^2 · 7.
int compare_paths(const StoredState &a, const StoredState &b) {
  for (uint32_t i = 1; i < a.slots && i < b.slots; ++i) {
    if (a.slot[i].prime != b.slot[i].prime) return a.slot[i].prime < b.slot[i].prime ? -1 : 1;
    if (a.slot[i].exponent != b.slot[i].exponent) return a.slot[i].exponent < b.slot[i].exponent ? -1 : 1;
  }
  if (a.slots == b.slots) return 0;
  return a.slots < b.slots ? -1 : 1;
}
