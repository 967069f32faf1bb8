// The bounded read of uploads and the checks of the findings they claim.
#include "tools/common/upload.h"

#include <gmp.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "state/state_file.h"
#include "tools/common/result_file.h"

namespace {

// The number a finding line names (the digits before its text), as is_finding_line accepts it.
std::string named_number(const std::string &line) {
  size_t end = 0;
  while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
  return line.substr(0, end);
}

// Replaces byte by byte, so a multi-byte character becomes several question marks and no line feed
// or control byte gets into a message. A cut string is up to `limit` + 3 bytes long, because the
// dots come on top of the limit.
std::string printable(const std::string &s, size_t limit) {
  std::string p = s.size() > limit ? s.substr(0, limit) + "..." : s;
  for (char &c : p)
    if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = '?';
  return p;
}

}  // namespace

UploadRead read_upload(const std::string &path, std::string &bytes, std::string &error) {
  bytes.clear();
  FILE *f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    error = std::strerror(errno);
    return UploadRead::Unreadable;
  }
  // The one extra byte tells a full file from an oversized one: 65536 bytes read pass, while 65537
  // make bound_upload refuse the file, however much more it holds.
  bytes.resize(UPLOAD_LIMIT + 1);
  const size_t n = std::fread(&bytes[0], 1, bytes.size(), f);
  const bool failed = std::ferror(f) != 0;
  // Saved before fclose, which may overwrite errno.
  const int err = errno;
  std::fclose(f);
  if (failed) {
    bytes.clear();
    error = std::strerror(err ? err : EIO);
    return UploadRead::Unreadable;
  }
  bytes.resize(n);
  return bound_upload(bytes, error);
}

UploadRead bound_upload(std::string &bytes, std::string &error) {
  if (bytes.size() <= UPLOAD_LIMIT) return UploadRead::Ok;
  bytes.clear();
  error = "more than " + std::to_string(UPLOAD_LIMIT) + " bytes, larger than any honest upload";
  return UploadRead::TooLarge;
}

bool finding_in_range(const std::string &line, const StateRecord &bounds, std::string &why) {
  if (!is_finding_line(line)) {
    why = "'" + printable(line, 64) + "' is not a finding line";
    return false;
  }
  const std::string digits = named_number(line);
  // The last decimal digit settles parity without a big number. back() needs at least one digit,
  // so the line check has to come first.
  if ((digits.back() - '0') % 2 == 0) {
    why = "finding " + printable(digits, 64) + " is even";
    return false;
  }
  mpz_t n;
  mpz_init(n);
  mpz_set_str(n, digits.c_str(), 10);
  // The range is open below and closed above: with bounds 100 and 200, 101 and 199 pass, but a
  // number equal to the lower bound does not.
  const bool inside = mpz_cmp(n, bounds.lowerbound) > 0 && mpz_cmp(n, bounds.upperbound) <= 0;
  mpz_clear(n);
  if (!inside) why = "finding " + printable(digits, 64) + " is outside the unit's range";
  return inside;
}

bool read_findings_file(const std::string &path, const StateRecord &bounds, std::vector<std::string> &lines,
                        std::string &error) {
  std::string bytes, why;
  lines.clear();
  if (read_upload(path, bytes, why) != UploadRead::Ok) {
    error = path + ": " + why;
    return false;
  }
  size_t start = 0, number = 0;
  while (start < bytes.size()) {
    // Empty lines are counted too, so the number in an error matches the line's place in the file.
    ++number;
    const size_t end = bytes.find('\n', start);
    if (end == std::string::npos) {
      error = path + ": line " + std::to_string(number) + ": cut short: the last line has no line feed";
      return false;
    }
    const std::string line = bytes.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    if (!finding_in_range(line, bounds, why)) {
      error = path + ": line " + std::to_string(number) + ": " + why;
      return false;
    }
    // Lines accepted before a bad one stay in `lines` when the read fails, so callers may use it
    // only after true.
    lines.push_back(line);
  }
  return true;
}

bool tail_of_findings_file(const std::vector<std::string> &tail, const std::vector<std::string> &lines) {
  // The size test must come first, since std::equal reads tail.size() elements of `lines`.
  if (lines.size() < tail.size() || !std::equal(tail.begin(), tail.end(), lines.begin())) return false;
  // A full tail may leave lines out, but a shorter one must hold them all: a tail of 5 against 7
  // lines is refused.
  return tail.size() >= static_cast<size_t>(FINDINGS_TAIL_PIECES) || lines.size() == tail.size();
}

std::vector<std::string> first_occurrences(const std::vector<std::string> &lines) {
  std::set<std::string> seen;
  std::vector<std::string> distinct;
  for (const std::string &l : lines)
    if (seen.insert(l).second) distinct.push_back(l);
  return distinct;
}

std::string claims_summary(const std::string &bytes) {
  constexpr size_t SHOWN = 3, WIDTH = 60;
  size_t claims = 0, start = 0;
  std::string shown;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    // Unlike in read_findings_file, a last line without a line feed still counts.
    if (end == std::string::npos) end = bytes.size();
    // Keeps one byte more than WIDTH so that printable sees the line was longer and adds its dots.
    // The check below takes the whole line, as a cut one could lose its ending.
    const std::string line = bytes.substr(start, std::min(end - start, WIDTH + 1));
    if (is_finding_line(bytes.substr(start, end - start))) {
      if (claims < SHOWN) shown += (claims ? ", '" : " '") + printable(line, WIDTH) + "'";
      ++claims;
    }
    start = end + 1;
  }
  if (claims == 0) return "it claims no findings";
  return "it claims " + std::to_string(claims) + " finding line" + (claims == 1 ? "" : "s") +
         ", not recorded:" + shown + (claims > SHOWN ? ", ..." : "");
}
