// Command runner for the tests of the operator's program.
#include "support/command.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/process.h"

// Runs programs as child processes and gathers what they leave behind. start_command forks and
// redirects, wait_command turns the wait status into an exit status or a signal, and run_command
// joins the two through output files in a scratch directory. ledger_status builds on run_command,
// while run_units goes through run_in_dir from a pool of threads.
pid_t start_command(const std::vector<std::string> &argv, const std::string &out_path, const std::string &err_path,
                    const std::string &dir) {
  // Built before the fork, so the child allocates nothing. The pointers refer to the strings of
  // argv, and execv needs the null at the end.
  std::vector<char *> args;
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The output files are opened before chdir, so relative paths for them count from the caller's
    // directory, but a relative argv[0] is looked up from `dir`. _exit keeps the child from
    // flushing stdio buffers copied from the parent.
    if (in < 0 || out < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // Returns only on failure, and does not search PATH, so argv[0] must be a path.
    execv(args[0], args.data());
    _exit(127);
  }
  return pid;
}

int wait_command(pid_t pid, int &signal) {
  int status = 0;
  // A signal handled in this process can interrupt the wait; the child is still there then, so the
  // wait is repeated.
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

CommandResult run_command(const std::vector<std::string> &argv, const std::string &dir) {
  const std::string scratch = make_work_dir();
  const std::string out_path = scratch + "/out", err_path = scratch + "/err";
  int signal = 0;
  CommandResult r;
  r.status = wait_command(start_command(argv, out_path, err_path, dir), signal);
  r.out = slurp(out_path);
  r.err = slurp(err_path);
  return r;
}

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

std::map<std::string, std::string> ledger_status(const std::string &grid, const std::string &db) {
  const CommandResult r = run_command({grid, "ledger", "--db", db, "status"});
  std::map<std::string, std::string> m;
  const std::vector<std::string> l = lines_of(r.out);
  if (r.status != 0 || l.size() != 2) return m;
  std::istringstream keys(l[0]), values(l[1]);
  // Pairs the two rows by position and stops at the shorter: "a,b" over "1,2" gives a=1 and b=2.
  // Commas inside quotes are not recognised.
  for (std::string k, v; std::getline(keys, k, ',') && std::getline(values, v, ',');) m[k] = v;
  return m;
}

std::vector<std::string> run_units(const std::string &binary, const std::vector<std::string> &units,
                                   const std::string &shell_prefix) {
  std::vector<std::string> results(units.size());
  std::atomic<size_t> next{0};
  auto worker = [&] {
    // The atomic increment gives each index to one worker, and each worker writes only the
    // elements it drew, so results needs no lock. With 3 units, the draws 0, 1 and 2 do work and
    // any later draw ends its loop.
    for (size_t k; (k = next++) < units.size();) {
      const std::string dir = make_work_dir();
      spit(dir + "/inp.txt", slurp(units[k]));
      run_in_dir(binary, dir, shell_prefix);
      results[k] = exists(dir + "/result.txt") ? slurp(dir + "/result.txt") : "";
    }
  };
  std::vector<std::thread> pool;
  for (int t = 0; t < 24; ++t) pool.emplace_back(worker);
  for (std::thread &t : pool) t.join();
  return results;
}
