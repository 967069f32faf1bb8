// The one durable write: a file is written, flushed, synced to the disk and
// closed, and every step is checked, so that a caller learns whether what it
// wrote will survive a crash. A file system that cannot sync (fsync answers
// EINVAL or EROFS) is accepted as it is.
#pragma once

#include <cstdio>
#include <functional>

struct DurableWrite {
  bool opened;  // false: the file could not be opened (error says why)
  int error;    // 0, or the errno of the first step that failed
  bool ok() const { return opened && error == 0; }
};

// Opens `path` through the client with `mode`, lets `write` fill it, then
// flushes, syncs and closes it.
DurableWrite write_durably(const char *path, const char *mode, const std::function<void(FILE *)> &write);

// Pushes what is written to `f` onto the disk (fsync, _commit on Windows).
// Returns 0 or the errno; the kinds of file that cannot be synced count as 0.
int sync_to_disk(FILE *f);
