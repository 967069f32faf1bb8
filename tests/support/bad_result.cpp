// Test build of the application that uploads bad result files, as a broken
// or hostile host would: the real run, and then, just before it ends, its
// result.txt replaced by one of the kinds named in ABUNDIA_BAD_RESULTS
// (comma-separated, one kind per task, in order; the count of tasks done is
// kept in the file ABUNDIA_BAD_RESULTS_STATE, so the host goes through the
// list once and then returns honest results):
//   truncated  the file cut in the middle of a line
//   garbage    bytes that are not a state file at all
//   empty      no bytes
//   foreign    the header lines of another unit: the first nine lines of the
//              first file in ABUNDIA_FOREIGN_HEADERS (colon-separated) whose
//              bounds differ from the result's
// The kind goes to standard error, which the server keeps with the result.
//
// Linked with --wrap=boinc_finish.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <boinc/boinc_api.h>

extern "C" int __real_boinc_finish(int status);

namespace {

std::vector<std::string> split(const std::string &text, char sep) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, sep);)
    if (!part.empty()) parts.push_back(part);
  return parts;
}

std::string env(const char *name) {
  const char *v = std::getenv(name);
  return v ? v : "";
}

std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The kind this task uses, counting it as used; empty when the list is done.
std::string next_kind() {
  const std::vector<std::string> kinds = split(env("ABUNDIA_BAD_RESULTS"), ',');
  const std::string state = env("ABUNDIA_BAD_RESULTS_STATE");
  if (kinds.empty() || state.empty()) return "";
  const size_t done = std::strtoul(slurp(state).c_str(), nullptr, 10);
  if (done >= kinds.size()) return "";
  std::ofstream(state, std::ios::trunc) << done + 1 << '\n';
  return kinds[done];
}

// The result's bytes with its first nine lines taken from another unit.
std::string with_foreign_header(const std::string &result) {
  const std::vector<std::string> lines = split(result, '\n');
  for (const std::string &file : split(env("ABUNDIA_FOREIGN_HEADERS"), ':')) {
    const std::vector<std::string> other = split(slurp(file), '\n');
    if (other.size() < 9 || lines.size() < 9 || (other[0] == lines[0] && other[1] == lines[1])) continue;
    std::string text;
    for (size_t k = 0; k < lines.size(); ++k) text += (k < 9 ? other[k] : lines[k]) + "\n";
    return text;
  }
  return result;  // no other unit given: left as it is, which the harness sees
}

}  // namespace

extern "C" int __wrap_boinc_finish(int status) {
  const std::string kind = next_kind();
  if (!kind.empty()) {
    std::string path;
    boinc_resolve_filename_s("result.txt", path);
    const std::string result = slurp(path);
    std::string bad;
    if (kind == "truncated") {
      bad = result.substr(0, result.size() / 2);
    } else if (kind == "garbage") {
      static const char noise[] =
          "\x7f"
          "ELF\x02\x01\x01 not a result \xff\xfe\x00\x01\n@@@@\n";
      bad.assign(noise, sizeof noise - 1);
    } else if (kind == "foreign") {
      bad = with_foreign_header(result);
    }
    // "empty", and a kind not known here, leave no bytes.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bad;
    std::fprintf(stderr, "bad result: %s\n", kind.c_str());
  }
  return __real_boinc_finish(status);
}
