// Durable writes.
#include "platform/durable_file.h"

#include <cerrno>
#include <unistd.h>

#include "platform/client.h"

int sync_to_disk(FILE *f) {
  if (fsync(fileno(f)) == 0) return 0;
  if (errno == EINVAL || errno == EROFS) return 0;
  return errno;
}

DurableWrite write_durably(const char *path, const char *mode, const std::function<void(FILE *)> &write) {
  errno = 0;
  FILE *f = client_fopen(path, mode);
  if (f == nullptr) return {false, errno ? errno : EIO};
  write(f);
  int err = 0;
  if (std::fflush(f) != 0 || std::ferror(f)) err = errno ? errno : EIO;
  if (err == 0) err = sync_to_disk(f);
  if (std::fclose(f) != 0 && err == 0) err = errno ? errno : EIO;
  return {true, err};
}
