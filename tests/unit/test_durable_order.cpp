// The order of the steps of every durable write, observed at the C library:
// the content is written, flushed, synced to the disk and closed, and only
// then does the checkpoint replace the previous one. A write that skipped the
// sync, or renamed before it, could leave a checkpoint or result that a crash
// turns into garbage.
//
// Linked with --wrap for boinc_fopen, fprintf, __gmp_fprintf, fflush, fsync,
// fclose and boinc_rename (tests/CMakeLists.txt); the wrappers record what
// happens to the file opened for writing and pass every call on.
#include <cstdarg>  // before gmp.h, which declares gmp_vfprintf only after it

#include "support/fixture.h"

#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include <gmp.h>

#include "app/final_report.h"
#include "search/entry_policy.h"
#include "weird/findings.h"

namespace {
FILE *watched = nullptr;  // the stream opened for writing, while open
int watched_fd = -1;
std::vector<std::string> events;

void record(const std::string &e) {
  if (e == "write" && !events.empty() && events.back() == "write") return;
  events.push_back(e);
}
}  // namespace

extern "C" {
FILE *__real_boinc_fopen(const char *path, const char *mode);
int __real_fflush(FILE *f);
int __real_fsync(int fd);
int __real_fclose(FILE *f);
int __real_boinc_rename(const char *from, const char *to);

FILE *__wrap_boinc_fopen(const char *path, const char *mode) {
  FILE *f = __real_boinc_fopen(path, mode);
  if (f != nullptr && (mode[0] == 'w' || mode[0] == 'a')) {
    watched = f;
    watched_fd = fileno(f);
    record(std::string("open ") + path);
  }
  return f;
}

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
  if (fd == watched_fd && watched != nullptr) record("fsync");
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
      {"checkpoint", [] { write_checkpoint(S); },
       {"open ckpt.txt.tmp", "write", "flush", "fsync", "close", "rename ckpt.txt.tmp ckpt.txt"}},
      {"result", [] { end_output(S); }, {"open result.txt", "write", "flush", "fsync", "close"}},
      {"finding", [] { append_finding(S, "%Zd is WEIRD ODD!!!%c"); },
       {"open err.txt", "write", "flush", "fsync", "close"}},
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
