// PARI/GP oracle runner for the prime tests.
#include "support/gp_oracle.h"

#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

::testing::AssertionResult run_gp(const std::string &script, std::vector<uint64_t> *out) {
  out->clear();
  char path[] = "/tmp/abundia-gp-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return ::testing::AssertionFailure() << "mkstemp failed";
  const bool written = write(fd, script.data(), script.size()) == static_cast<ssize_t>(script.size());
  close(fd);
  if (!written) {
    unlink(path);
    return ::testing::AssertionFailure() << "could not write the gp script";
  }
  // Standard error is merged into the output, so a warning or error text reaches the number parser
  // below and fails the check.
  const std::string cmd = std::string("gp -q -f -s 256000000 < ") + path + " 2>&1";
  FILE *p = popen(cmd.c_str(), "r");
  std::string text;
  if (p != nullptr) {
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  }
  // The pipe has been read to its end by now, so gp cannot be blocked on a full pipe while pclose
  // waits for it.
  const int status = p != nullptr ? pclose(p) : -1;
  unlink(path);
  if (status != 0) return ::testing::AssertionFailure() << "gp failed (" << status << "): " << text.substr(0, 500);
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    char *end = nullptr;
    errno = 0;
    // Negative numbers are read as signed and converted, so -1 becomes 2^64 - 1; the others use
    // the unsigned parser to reach values above 2^63 - 1.
    const uint64_t v = line[0] == '-' ? static_cast<uint64_t>(std::strtoll(line.c_str(), &end, 10))
                                      : std::strtoull(line.c_str(), &end, 10);
    // errno, cleared above because success leaves it alone, reveals a number out of range; a
    // character left after the digits reveals text.
    if (errno != 0 || *end != '\0')
      return ::testing::AssertionFailure() << "unexpected gp output: " << text.substr(0, 500);
    out->push_back(v);
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult gp_groups(const std::vector<uint64_t> &out, size_t count,
                                     std::vector<std::set<uint64_t>> *groups) {
  groups->assign(count, {});
  size_t at = 0;
  // With count 3, the output 3 5 0 0 7 0 gives {3, 5}, {} and {7}. Zero can therefore not be a
  // member, repeated values merge, and numbers after the last group are ignored.
  for (size_t g = 0; g < count; ++g) {
    while (at < out.size() && out[at] != 0) (*groups)[g].insert(out[at++]);
    if (at >= out.size()) return ::testing::AssertionFailure() << "missing end mark of group " << g;
    ++at;
  }
  return ::testing::AssertionSuccess();
}
