// The order of the steps of every durable write, observed at the C library:
// the content is written, flushed, synced to the disk and closed, and only
// then does the checkpoint replace the previous one, after which its
// directory is synced. A write that skipped the sync, or renamed before it,
// could leave a checkpoint or result that a crash turns into garbage; a
// rename whose directory is not synced can be undone by a power cut.
//
// Linked with --wrap for boinc_fopen, fopen, fprintf, __gmp_fprintf, fflush,
// fsync, fclose, boinc_rename and rename (tests/CMakeLists.txt); the
// wrappers record what happens to the file opened for writing and to
// directories, and pass every call on.
#include <cstdarg>  // before gmp.h, which declares gmp_vfprintf only after it

#include "support/fixture.h"

#include <sys/stat.h>
#include <unistd.h>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include <gmp.h>

#include "app/final_report.h"
#include "platform/durable_file.h"
#include "state/run_files.h"
#include "weird/findings.h"

namespace {
FILE *watched = nullptr;  // the stream opened for writing, while open
int watched_fd = -1;
std::vector<std::string> events;

void record(const std::string &e) {
  if (e == "write" && !events.empty() && events.back() == "write") return;
  events.push_back(e);
}

FILE *watch(FILE *f, const char *path, const char *mode) {
  if (f != nullptr && (mode[0] == 'w' || mode[0] == 'a')) {
    watched = f;
    watched_fd = fileno(f);
    record(std::string("open ") + path);
  }
  return f;
}

// The directory open as `fd`, relative to the working directory; empty
// when `fd` is no directory.
std::string directory_of(int fd) {
  struct stat sb;
  if (fstat(fd, &sb) != 0 || !S_ISDIR(sb.st_mode)) return "";
  char target[PATH_MAX + 1] = {0}, cwd[PATH_MAX + 1] = {0};
  if (readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, PATH_MAX) < 0 ||
      getcwd(cwd, PATH_MAX) == nullptr)
    return "?";
  const std::string t = target, c = cwd;
  if (t == c) return ".";
  return t.rfind(c + "/", 0) == 0 ? t.substr(c.size() + 1) : t;
}
}  // namespace

extern "C" {
FILE *__real_boinc_fopen(const char *path, const char *mode);
FILE *__real_fopen(const char *path, const char *mode);
int __real_fflush(FILE *f);
int __real_fsync(int fd);
int __real_fclose(FILE *f);
int __real_boinc_rename(const char *from, const char *to);
int __real_rename(const char *from, const char *to);

FILE *__wrap_boinc_fopen(const char *path, const char *mode) {
  return watch(__real_boinc_fopen(path, mode), path, mode);
}

FILE *__wrap_fopen(const char *path, const char *mode) { return watch(__real_fopen(path, mode), path, mode); }

int __wrap_fprintf(FILE *f, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const int r = std::vfprintf(f, fmt, ap);
  va_end(ap);
  if (f == watched) record("write");
  return r;
}

int __wrap___gmp_fprintf(FILE *f, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const int r = gmp_vfprintf(f, fmt, ap);
  va_end(ap);
  if (f == watched) record("write");
  return r;
}

int __wrap_fflush(FILE *f) {
  if (f != nullptr && f == watched) record("flush");
  return __real_fflush(f);
}

int __wrap_fsync(int fd) {
  if (fd == watched_fd && watched != nullptr) {
    record("fsync");
  } else {
    const std::string dir = directory_of(fd);
    if (!dir.empty()) record("fsync directory " + dir);
  }
  return __real_fsync(fd);
}

int __wrap_fclose(FILE *f) {
  if (f == watched) {
    record("close");
    watched = nullptr;
    watched_fd = -1;
  }
  return __real_fclose(f);
}

int __wrap_boinc_rename(const char *from, const char *to) {
  record(std::string("rename ") + from + " " + to);
  return __real_boinc_rename(from, to);
}

int __wrap_rename(const char *from, const char *to) {
  record(std::string("rename ") + from + " " + to);
  return __real_rename(from, to);
}
}

namespace {

struct DurableCase {
  const char *name;
  void (*write)();
  std::vector<std::string> steps;
};

class DurableOrder : public AbundiaTest {};

TEST_F(DurableOrder, EveryDurableWriteIsWrittenFlushedSyncedAndClosedBeforeItCounts) {
  const std::vector<DurableCase> cases{
      {"checkpoint",
       [] { write_checkpoint(S); },
       {"open ckpt.txt.tmp", "write", "flush", "fsync", "close", "rename ckpt.txt.tmp ckpt.txt", "fsync directory ."}},
      // The trail's end line is durable before the result is written.
      {"result",
       [] { end_output(S); },
       {"open trail.txt", "write", "flush", "fsync", "close", "open result.txt", "write", "flush", "fsync", "close"}},
      {"resume point",
       [] { append_trail(TrailTag::Point, S); },
       {"open trail.txt", "write", "flush", "fsync", "close"}},
      {"finding",
       [] { append_finding(945, "%Zd is WEIRD ODD!!!%c"); },
       {"open err.txt", "write", "flush", "fsync", "close"}},
      // The operator's tools replace files through the C library alone.
      {"replacement without the client",
       [] {
         ASSERT_EQ(mkdir("units", 0755), 0);
         replace_durably(
             "units/u", "units/u.tmp", [](FILE *f) { std::fprintf(f, "%d%c", 1, 10); }, FileAccess::Plain);
       },
       {"open units/u.tmp", "write", "flush", "fsync", "close", "rename units/u.tmp units/u", "fsync directory units"}},
  };
  for (const DurableCase &c : cases) {
    SCOPED_TRACE(c.name);
    CaseDir dir(c.name);
    mpz_set_ui(S.upperbound, 1000);
    events.clear();
    c.write();
    EXPECT_EQ(events, c.steps);
  }
}

}  // namespace
