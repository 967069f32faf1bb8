// The ledger's online backup through SQLite's backup API.
#include "tools/ledger/ledger_backup.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Copies a live SQLite ledger to a backup file without leaving a half-written one under the final
// name. The stages run in a fixed order: copy the pages into a temporary file, check it, close it,
// rename it, then sync the directory. One flag links them, so the first failure skips the later
// stages and its message is the one the caller gets.
constexpr int BUSY_TIMEOUT_MS = 60000;
constexpr int BUSY_PAUSE_MS = 100;

// A connection closed on every way out.
struct Connection {
  sqlite3 *db = nullptr;
  ~Connection() { sqlite3_close(db); }
};

// "a/b.db" gives "a", "/b.db" gives "/", and a bare "b.db" gives ".", so the result can always be
// opened as a directory.
std::string dir_of(const std::string &path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// Compares resolved paths, so a symlink or a relative spelling of the ledger is caught too.
// realpath fails on a path that doesn't exist, so a first backup to a new name counts as
// different.
bool same_file(const std::string &a, const std::string &b) {
  char ra[PATH_MAX], rb[PATH_MAX];
  return realpath(a.c_str(), ra) != nullptr && realpath(b.c_str(), rb) != nullptr && std::strcmp(ra, rb) == 0;
}

// The copy's own check: "ok" from SQLite's integrity check.
bool intact(sqlite3 *db, std::string &error) {
  sqlite3_stmt *st = nullptr;
  bool ok =
      sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW;
  const unsigned char *verdict = ok ? sqlite3_column_text(st, 0) : nullptr;
  ok = verdict != nullptr && std::strcmp(reinterpret_cast<const char *>(verdict), "ok") == 0;
  if (!ok)
    error = std::string("the copy fails its integrity check: ") +
            (verdict ? reinterpret_cast<const char *>(verdict) : sqlite3_errmsg(db));
  // The verdict text belongs to the statement, so it must be compared and copied into the error
  // before this call.
  sqlite3_finalize(st);
  return ok;
}

bool copy_pages(sqlite3 *from, sqlite3 *to, long &pages, std::string &error) {
  sqlite3_backup *b = sqlite3_backup_init(to, "main", from, "main");
  if (b == nullptr) {
    error = sqlite3_errmsg(to);
    return false;
  }
  int rc;
  int waited_ms = 0;
  // All pages in one step, so the copy is one snapshot; a writer holding the
  // ledger makes the step busy, and it is tried again.
  while ((rc = sqlite3_backup_step(b, -1)) == SQLITE_BUSY || rc == SQLITE_LOCKED) {
    // Only the pauses are counted: 600 of them at 100 ms reach the 60000 limit.
    if (waited_ms >= BUSY_TIMEOUT_MS) break;
    sqlite3_sleep(BUSY_PAUSE_MS);
    waited_ms += BUSY_PAUSE_MS;
  }
  // Finishing frees the backup handle, so the page count has to be read first.
  pages = sqlite3_backup_pagecount(b);
  sqlite3_backup_finish(b);
  if (rc != SQLITE_DONE) {
    error = rc == SQLITE_BUSY || rc == SQLITE_LOCKED
                ? "the ledger stayed locked for " + std::to_string(BUSY_TIMEOUT_MS / 1000) + " s"
                : std::string(sqlite3_errstr(rc));
    return false;
  }
  return true;
}

// A rename lives in the directory, so the directory itself needs an fsync for the new name to
// survive a power loss.
bool sync_dir(const std::string &dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

}  // namespace

bool backup_ledger(const std::string &ledger, const std::string &dest, long &pages, std::string &error) {
  if (same_file(ledger, dest)) {
    error = "the backup would overwrite the ledger itself";
    return false;
  }
  Connection from, to;
  // Read-only and never created: a missing ledger is an error, not an empty backup.
  if (sqlite3_open_v2(ledger.c_str(), &from.db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    error = "ledger " + ledger + ": " + (from.db ? sqlite3_errmsg(from.db) : "can't open");
    return false;
  }
  sqlite3_busy_timeout(from.db, BUSY_TIMEOUT_MS);
  const std::string temp = dest + ".partial";
  std::remove(temp.c_str());
  // A journal left by an interrupted run could be taken for the new file's own and rolled back
  // into it.
  std::remove((temp + "-journal").c_str());
  bool ok = sqlite3_open_v2(temp.c_str(), &to.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK;
  if (!ok) error = temp + ": " + (to.db ? sqlite3_errmsg(to.db) : "can't create");
  ok = ok && copy_pages(from.db, to.db, pages, error);
  ok = ok && intact(to.db, error);
  // Closed before the rename, so that no connection still holds the file under its old name. A
  // failed close leaves the handle valid for the message and the cleanup below.
  if (ok && sqlite3_close(to.db) != SQLITE_OK) {
    error = temp + ": " + sqlite3_errmsg(to.db);
    ok = false;
  }
  // Keeps the destructor from closing the same handle twice.
  if (ok) to.db = nullptr;
  if (ok && std::rename(temp.c_str(), dest.c_str()) != 0) {
    error = "can't rename " + temp + " to " + dest + ": " + std::strerror(errno);
    ok = false;
  }
  if (ok && !sync_dir(dir_of(dest))) {
    error = "can't sync " + dir_of(dest) + ": " + std::strerror(errno);
    ok = false;
  }
  if (!ok) {
    // Does nothing when the handle is already null, as after a failed rename.
    sqlite3_close(to.db);
    to.db = nullptr;
    std::remove(temp.c_str());
    std::remove((temp + "-journal").c_str());
  }
  return ok;
}
