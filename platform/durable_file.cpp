// Durable writes and replacements.
#include "platform/durable_file.h"

#include <cerrno>
#include <string>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "platform/client.h"

namespace {
// Windows' C runtime has no fsync; _commit flushes the file's buffers to the
// disk (FlushFileBuffers) the same way.
int sync_descriptor(int fd) {
#ifdef _WIN32
  return _commit(fd);
#else
  return fsync(fd);
#endif
}

// A sync that the file system does not offer counts as done.
int sync_error(int result) {
  // The result is tested before errno, so a stale errno can't turn a success into an error.
  if (result == 0 || errno == EINVAL || errno == EROFS) return 0;
  return errno ? errno : EIO;
}

FILE *open_file(const char *path, const char *mode, FileAccess access) {
  return access == FileAccess::Client ? client_fopen(path, mode) : std::fopen(path, mode);
}

// 0 or an errno.
int rename_file(const char *from, const char *to, FileAccess access) {
  // Cleared so that a rename failing without setting errno gives EIO, not an earlier call's code.
  errno = 0;
  if (access == FileAccess::Client) return client_rename(from, to) == 0 ? 0 : (errno ? errno : EIO);
#ifdef _WIN32
  // The C library's rename does not replace an existing file on Windows.
  if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
  // MoveFileExA reports through GetLastError and not errno, so its failures become EIO.
  return EIO;
#else
  return std::rename(from, to) == 0 ? 0 : (errno ? errno : EIO);
#endif
}

void remove_file(const char *path, FileAccess access) {
  if (access == FileAccess::Client)
    client_remove(path);
  else
    std::remove(path);
}
}  // namespace

int sync_to_disk(FILE *f) { return sync_error(sync_descriptor(fileno(f))); }

int sync_directory_of(const char *path) {
#ifdef _WIN32
  (void)path;
  return 0;
#else
  const std::string p = path;
  const size_t slash = p.rfind('/');
  // "a/b.txt" gives "a" and a bare "b.txt" gives "."; a slash at index 0 needs its own case,
  // because substr would return an empty name for the root.
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
  const int fd = open(dir.c_str(), O_RDONLY);
  if (fd < 0) return errno ? errno : EIO;
  // The error is taken before close, which may overwrite errno.
  const int err = sync_error(fsync(fd));
  close(fd);
  return err;
#endif
}

DurableWrite write_durably(const char *path, const char *mode, const std::function<void(FILE *)> &write,
                           FileAccess access) {
  errno = 0;
  FILE *f = open_file(path, mode, access);
  if (f == nullptr) return {false, errno ? errno : EIO};
  write(f);
  int err = 0;
  // ferror catches a write that failed inside the callback even when this last flush succeeds.
  if (std::fflush(f) != 0 || std::ferror(f)) err = errno ? errno : EIO;
  // fsync sees only what has left the stdio buffer, so the flush has to come first.
  if (err == 0) err = sync_to_disk(f);
  // Closes even after an error, to release the stream, but keeps the first error.
  if (std::fclose(f) != 0 && err == 0) err = errno ? errno : EIO;
  return {true, err};
}

DurableWrite replace_durably(const char *path, const char *temp, const std::function<void(FILE *)> &write,
                             FileAccess access) {
  DurableWrite w = write_durably(temp, "wb", write, access);
  // Renaming only after a successful sync keeps unfinished data from taking over the final name.
  if (w.ok()) w.error = rename_file(temp, path, access);
  if (!w.ok()) {
    remove_file(temp, access);
    return w;
  }
  // Set before the directory sync: if that fails, ok() is false although the path already holds
  // the new content.
  w.replaced = true;
  w.error = sync_directory_of(path);
  return w;
}
