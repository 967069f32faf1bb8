// Starting, collecting and watching the local runner's worker processes.
#include "tools/run/run_worker.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <error_numbers.h>

namespace {

double seconds_of(const timeval &t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// In the child between vfork and exec, which shares the runner's memory
// while the runner waits: only system calls, nothing allocated, nothing of
// the runner's written. It starts with every signal blocked, so that none of
// the runner's handlers runs here.
[[noreturn]] void become_worker(const char *binary, const char *dir, const char *messages, const int *inherited,
                                size_t inherited_count, pid_t runner, int report_fd) {
  // Ctrl-C on a terminal goes to the foreground process group: the runner's
  // alone, so that it can stop the workers in order.
  setpgid(0, 0);
  // Dies with the runner, also when the runner is killed outright; and if
  // the runner is already gone, the worker never starts.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != runner) _exit(127);
  struct sigaction by_default {};
  by_default.sa_handler = SIG_DFL;
  sigemptyset(&by_default.sa_mask);
  for (int signo = 1; signo < NSIG; ++signo)
    if (signo != SIGKILL && signo != SIGSTOP) sigaction(signo, &by_default, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (size_t k = 0; k < inherited_count; ++k) fcntl(inherited[k], F_SETFD, 0);
  int err = 0;
  if (chdir(dir) != 0) err = errno;
  const int in = open("/dev/null", O_RDONLY);
  const int out = open("/dev/null", O_WRONLY);
  const int msg = open(messages, O_WRONLY | O_CREAT | O_APPEND, 0666);
  if (err == 0 && (in < 0 || out < 0 || msg < 0)) err = errno;
  if (err == 0 && (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(msg, 2) < 0)) err = errno;
  if (err == 0) {
    char *const argv[] = {const_cast<char *>(binary), nullptr};
    execv(binary, argv);
    err = errno;
  }
  // The runner reads why the worker never started.
  ssize_t ignored = write(report_fd, &err, sizeof err);
  (void)ignored;
  _exit(127);
}

}  // namespace

bool start_worker(const std::string &binary, const std::string &dir, const std::vector<int> &inherited, pid_t &pid,
                  std::string &error) {
  const char *const messages = "stderr.txt";  // opened in `dir`
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    error = std::string("can't start a worker: ") + std::strerror(errno);
    return false;
  }
  const pid_t runner = getpid();
  // vfork, not fork: the child copies none of the runner's page tables (its
  // prime table among them), which made starting a worker a visible share
  // of the runner's own CPU.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  pid = vfork();
  if (pid == 0)
    become_worker(binary.c_str(), dir.c_str(), messages, inherited.data(), inherited.size(), runner, report[1]);
  const int vfork_error = errno;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (pid < 0) {
    error = std::string("can't start a worker: ") + std::strerror(vfork_error);
    close(report[0]);
    close(report[1]);
    return false;
  }
  close(report[1]);
  int err = 0;
  ssize_t got;
  do {
    got = read(report[0], &err, sizeof err);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got == static_cast<ssize_t>(sizeof err)) {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    error = "can't run the worker " + binary + " in " + dir + ": " + std::strerror(err);
    return false;
  }
  return true;
}

bool collect_ended_worker(WorkerEnd &end) {
  int status = 0;
  rusage usage{};
  const pid_t pid = wait4(-1, &status, WNOHANG, &usage);
  if (pid <= 0) return false;
  end = WorkerEnd();
  end.pid = pid;
  if (WIFEXITED(status)) end.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  end.cpu_seconds = seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
  return true;
}

double cpu_seconds_so_far(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  FILE *f = std::fopen(path, "r");
  if (f == nullptr) return 0;
  char line[1024];
  const bool got = std::fgets(line, sizeof line, f) != nullptr;
  std::fclose(f);
  if (!got) return 0;
  // The fields after the command name, which is in parentheses: state is
  // the 3rd field, utime and stime the 14th and 15th.
  const char *p = std::strrchr(line, ')');
  if (p == nullptr) return 0;
  unsigned long long utime = 0, stime = 0;
  if (std::sscanf(p + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2) return 0;
  const long ticks = sysconf(_SC_CLK_TCK);
  return ticks > 0 ? static_cast<double>(utime + stime) / static_cast<double>(ticks) : 0;
}

std::string describe_worker_end(const WorkerEnd &end) {
  if (end.signal != 0)
    return std::string("was killed by signal ") + std::to_string(end.signal) + " (" + strsignal(end.signal) + ")";
  // The client library passes boinc_finish's status to exit, so a negative
  // status arrives as 256 plus it.
  const struct {
    int status;
    const char *meaning;
  } known[] = {
      {0, "finished"},
      {1, "found no Lucas parameter for its prime test (status 1)"},
      {127, "could not be started (status 127)"},
      {193, "crashed (status 193)"},
      {256 - 1, "could not resolve a logical file name (status -1)"},
      {256 + ERR_FOPEN, "could not open inp.txt, result.txt or err.txt (ERR_FOPEN)"},
      {256 + ERR_FWRITE, "could not write its result or a finding (ERR_FWRITE): is the disk full?"},
      {256 + ERR_FREAD, "could not read its findings file (ERR_FREAD)"},
      {256 + ERR_BAD_FORMAT, "found its work unit malformed (ERR_BAD_FORMAT)"},
      {256 + ERR_MALLOC, "could not allocate its tables (ERR_MALLOC)"},
  };
  for (const auto &k : known)
    if (k.status == end.exit_status) return k.meaning;
  return "ended with status " + std::to_string(end.exit_status);
}
