// Reading whole files, and what the system says when it cannot.
#include "tools/common/files.h"

#include <sys/stat.h>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/durable_file.h"

// Reads and replaces whole files, turning each failure into a false return and a message in the
// caller's `error`. Content held in memory is written through the same durable replacement as
// content produced by a callback, and the reader that names its file only adds the path to the
// plain reader's message.
std::string system_error(const std::string &what, int err) { return what + ": " + std::strerror(err); }

bool replace_file(const std::string &path, const std::function<void(FILE *)> &fill, std::string &error) {
  const std::string temp = path + ".tmp";
  const DurableWrite w = replace_durably(path.c_str(), temp.c_str(), fill, FileAccess::Plain);
  if (w.ok()) return true;
  error = system_error("can't write " + (w.opened ? path : temp), w.error);
  return false;
}

bool replace_file(const std::string &path, const std::string &bytes, std::string &error) {
  return replace_file(
      path, [&](FILE *out) { std::fwrite(bytes.data(), 1, bytes.size(), out); }, error);
}

// stat follows symbolic links, so a dangling link counts as nothing there.
bool path_exists(const std::string &path) {
  struct stat sb;
  return stat(path.c_str(), &sb) == 0;
}

bool is_file(const std::string &path) {
  struct stat sb;
  return stat(path.c_str(), &sb) == 0 && S_ISREG(sb.st_mode);
}

bool read_file(const std::string &path, std::string &bytes, std::string &error, size_t most) {
  FILE *f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    error = std::strerror(errno);
    return false;
  }
  bytes.clear();
  char chunk[65536];
  size_t n;
  // With `most` = 10 the loop stops at 11 bytes, so a size above `most` shows the file is too
  // long. The default of SIZE_MAX - 1 keeps `most + 1` from wrapping to 0.
  while (bytes.size() <= most && (n = std::fread(chunk, 1, std::min(sizeof chunk, most + 1 - bytes.size()), f)) > 0)
    bytes.append(chunk, n);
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

bool read_named_file(const std::string &path, std::string &bytes, std::string &error) {
  if (read_file(path, bytes, error)) return true;
  error = path + ": can't read: " + error;
  return false;
}

// "a\n\nb" gives "a", "" and "b"; "a\n" gives only "a", and empty text no lines.
std::vector<std::string> split_lines(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}
