// The durable writes. A file is written, flushed, synced to the disk and
// closed, and every step is checked, so that a caller learns whether what it
// wrote will survive a crash. A file that replaces another is written whole
// under a temporary name, renamed over it, and its directory synced, so that
// a crash leaves the old file or the new one and a power cut cannot undo the
// rename. A file system that cannot sync (fsync answers EINVAL or EROFS) is
// accepted as it is.
#pragma once

#include <cstdio>
#include <functional>

// How files are opened, renamed and removed: through the grid client's
// library (the worker), or through the C library alone (the operator's
// tools, which run without a client: the library's rename falls back to a
// shell command, which must never see a path an operator or the grid chose).
enum class FileAccess { Client, Plain };

struct DurableWrite {
  bool opened;            // false: the file could not be opened (error says why)
  int error;              // 0, or the errno of the first step that failed
  bool replaced = false;  // a replacement was renamed into place (only its directory's sync can have failed)
  bool ok() const { return opened && error == 0; }
};

// Opens `path` with `mode`, lets `write` fill it, then flushes, syncs and
// closes it.
DurableWrite write_durably(const char *path, const char *mode, const std::function<void(FILE *)> &write,
                           FileAccess access = FileAccess::Client);

// Replaces `path` by what `write` writes: written durably to `temp` (mode
// "wb"), renamed over `path`, then the directory synced. When writing or
// renaming fails, `temp` is removed and `path` keeps what it held.
DurableWrite replace_durably(const char *path, const char *temp, const std::function<void(FILE *)> &write,
                             FileAccess access = FileAccess::Client);

// Pushes what is written to `f` onto the disk (fsync, _commit on Windows).
// Returns 0 or the errno; the kinds of file that cannot be synced count as 0.
int sync_to_disk(FILE *f);

// Makes the entries of the directory that holds `path` durable, a rename into
// it included. POSIX: the directory is opened and synced; a directory that
// cannot be synced counts as synced, as above. Windows has no such call for a
// directory: every rename there is made with the write-through flag, which
// returns only once the move is on the disk, so nothing is left to do.
// Returns 0 or the errno.
int sync_directory_of(const char *path);
