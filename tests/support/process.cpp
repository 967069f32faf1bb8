// Process runner for the process-level tests.
#include "support/process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

namespace {
// The directories made by this test program (some tests make them from
// several threads). They are removed when it exits, unless a test failed:
// then they are left for a look.
std::mutex made_dirs_lock;
std::vector<std::string> &made_dirs() {
  static std::vector<std::string> dirs;
  return dirs;
}

void remove_made_dirs() {
  if (::testing::UnitTest::GetInstance()->Failed()) return;
  std::lock_guard<std::mutex> hold(made_dirs_lock);
  for (const std::string &d : made_dirs()) {
    std::error_code ignored;
    std::filesystem::remove_all(d, ignored);
  }
}
}  // namespace

std::string make_work_dir() {
  char tmpl[] = "/tmp/abundia-run-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
  std::lock_guard<std::mutex> hold(made_dirs_lock);
  if (made_dirs().empty()) std::atexit(remove_made_dirs);
  made_dirs().push_back(tmpl);
  return tmpl;
}

ProcessResult run_in_dir(const std::string &binary, const std::string &dir, const std::string &shell_prefix) {
  // Tests run several of these from threads at once, so everything the child
  // needs is made before fork: between fork and exec the child of a threaded
  // program may only make plain system calls (another thread may have held
  // the allocator's lock at the fork, and the sanitizers' allocator does not
  // release it in the child). The pipe is close-on-exec so that a child
  // started by another thread does not keep this one's write end open, which
  // would hold up the end of the read below until that child exits.
  const std::string cmd = shell_prefix + "; exec '" + binary + "'";
  const char *const path = shell_prefix.empty() ? binary.c_str() : "/bin/sh";
  const char *const argv_plain[] = {binary.c_str(), nullptr};
  const char *const argv_shell[] = {"sh", "-c", cmd.c_str(), nullptr};
  char *const *argv = const_cast<char *const *>(shell_prefix.empty() ? argv_plain : argv_shell);
  const char *const workdir = dir.c_str();

  int pipefd[2];
  if (pipe2(pipefd, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const int devnull = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (devnull < 0) throw std::runtime_error("cannot open /dev/null");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // dup2 leaves the new descriptors without close-on-exec.
    if (dup2(pipefd[1], 1) < 0 || dup2(devnull, 0) < 0) _exit(126);
    if (chdir(workdir) != 0) _exit(126);
    execv(path, argv);
    _exit(127);
  }
  close(pipefd[1]);
  close(devnull);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(pipefd[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(pipefd[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ProcessResult r{-1, 0, out};
  if (WIFEXITED(status)) r.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  return r;
}

std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void spit(const std::string &path, const std::string &content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

std::string own_lines(const std::string &text) {
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    const size_t nl = text.find('\n', start);
    const size_t end = nl == std::string::npos ? text.size() : nl + 1;
    const std::string line = text.substr(start, end - start);
    const bool stamped = line.size() > 9 && line[2] == ':' && line[5] == ':' && line[8] == ' ' && line[9] == '(';
    if (!stamped) out += line;
    start = end;
  }
  return out;
}
