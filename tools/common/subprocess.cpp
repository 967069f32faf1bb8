// fork and exec with both output streams collected through pipes.
#include "tools/common/subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace {

// Runs a program with empty standard input, gathers its output and error text and waits for it to
// end. A third pipe carries errno back when the child can't change directory or exec, which tells
// that apart from a program that itself exits with 127. The parent drains both streams before it
// waits, so a child with much output is not left blocked on a full pipe.
constexpr int EXEC_FAILED = 127;

void close_pair(int fds[2]) {
  if (fds[0] >= 0) close(fds[0]);
  if (fds[1] >= 0) close(fds[1]);
}

}  // namespace

SubprocessResult run_program(const std::vector<std::string> &argv, const std::string &dir) {
  SubprocessResult r;
  if (argv.empty()) return r;
  // Everything the child needs is made before the fork.
  std::vector<char *> args;
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  // -1 marks an end that is not open, so close_pair can be called after a partial setup.
  int out[2] = {-1, -1}, err[2] = {-1, -1}, status_pipe[2] = {-1, -1};
  // Close-on-exec makes a successful exec close the status pipe; the copies dup2 makes on 0, 1 and
  // 2 lack the flag and survive.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0 || pipe2(status_pipe, O_CLOEXEC) != 0) {
    close_pair(out), close_pair(err), close_pair(status_pipe);
    r.err = std::string("can't run ") + argv[0] + ": " + std::strerror(errno);
    return r;
  }
  const int null_in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const pid_t pid = null_in < 0 ? -1 : fork();
  if (pid == 0) {
    if (dup2(null_in, 0) < 0 || dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0) _exit(EXEC_FAILED);
    if (!dir.empty() && chdir(dir.c_str()) != 0) {
      const int e = errno;
      (void)!write(status_pipe[1], &e, sizeof e);
      _exit(EXEC_FAILED);
    }
    execvp(args[0], args.data());
    // Tells the parent that the program was never started.
    const int e = errno;
    (void)!write(status_pipe[1], &e, sizeof e);
    // _exit skips the exit handlers and stdio buffers copied from the parent, which would
    // otherwise be flushed twice.
    _exit(EXEC_FAILED);
  }
  if (null_in >= 0) close(null_in);
  // While the parent held these write ends, its reads would never see end of file.
  close(out[1]), close(err[1]), close(status_pipe[1]);
  out[1] = err[1] = status_pipe[1] = -1;
  if (pid < 0) {
    const int e = errno;
    close_pair(out), close_pair(err), close_pair(status_pipe);
    r.err = std::string("can't run ") + argv[0] + ": " + std::strerror(e);
    return r;
  }
  struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string *sinks[2] = {&r.out, &r.err};
  int open_streams = 2;
  while (open_streams > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || fds[k].revents == 0) continue;
      char chunk[65536];
      const ssize_t n = read(fds[k].fd, chunk, sizeof chunk);
      if (n > 0) {
        sinks[k]->append(chunk, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // poll ignores negative descriptors, so the other stream can go on alone.
        fds[k].fd = -1;
        --open_streams;
      }
    }
  }
  int exec_errno = 0;
  // End of file, a read of 0 bytes, means the exec succeeded.
  const bool exec_failed = read(status_pipe[0], &exec_errno, sizeof exec_errno) == sizeof exec_errno;
  close_pair(out), close_pair(err), close_pair(status_pipe);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (exec_failed) {
    r.err = std::string("can't run ") + argv[0] + ": " + std::strerror(exec_errno);
    return r;
  }
  r.started = true;
  // A program killed by a signal has no exit status and gives -1.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}
