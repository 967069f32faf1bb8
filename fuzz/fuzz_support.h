// Helpers shared by the fuzz targets: aborting on a broken invariant, and
// scratch files in memory.
#pragma once

#include <unistd.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

// The target's name in the message of a broken invariant.
extern const char *const FUZZ_TARGET_NAME;

// Aborts with "NAME invariant broken: ..." on standard error, which libFuzzer
// records as a crash together with the input.
[[noreturn]] __attribute__((format(printf, 1, 2))) inline void broken(const char *fmt, ...) {
  std::va_list ap;
  va_start(ap, fmt);
  std::fprintf(stderr, "%s invariant broken: ", FUZZ_TARGET_NAME);
  std::vfprintf(stderr, fmt, ap);
  std::fputc('\n', stderr);
  va_end(ap);
  std::abort();
}

#define EXPECT(cond, ...)             \
  do {                                \
    if (!(cond)) broken(__VA_ARGS__); \
  } while (0)

// Files are rewritten for every input: keep them in memory (tmpfs) when the
// machine has one, since on a disk file system truncating a file that had
// data makes the kernel write it back, at a cost of milliseconds.
inline std::string temp_dir() {
  for (const char *name : {"ABUNDIA_FUZZ_TMPDIR", "TMPDIR"}) {
    const char *dir = std::getenv(name);
    if (dir != nullptr && *dir != '\0') return dir;
  }
  if (access("/dev/shm", W_OK | X_OK) == 0) return "/dev/shm";
  return "/tmp";
}

// A new empty file in temp_dir() named after `tag`; ends the process when
// none can be made.
inline std::string make_temp(const char *tag) {
  std::string path = temp_dir() + "/abundia-fuzz-" + tag + "-XXXXXX";
  const int fd = mkstemp(&path[0]);
  if (fd < 0) {
    std::perror("mkstemp");
    std::exit(2);
  }
  close(fd);
  return path;
}
