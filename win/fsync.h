// The durable write on Windows: MinGW's C runtime has no fsync, and its
// _commit flushes the file's buffers to disk (FlushFileBuffers) the same
// way. Included ahead of every source of the Windows build.
#pragma once
#ifdef _WIN32
#include <io.h>
#include <unistd.h>

static inline int fsync(int fd) { return _commit(fd); }
#endif
