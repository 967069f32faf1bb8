// The worker processes of the local runner. Each runs in its unit's
// directory, in a process group of its own (a terminal's Ctrl-C reaches the
// runner alone, which then stops the workers itself), and is bound to die
// with the runner: the kernel kills it when the runner ends, however the
// runner ends. It holds the descriptors it is given (its unit's lock) until
// it ends.
#pragma once

#include <sys/types.h>
#include <string>
#include <vector>

struct WorkerEnd {
  pid_t pid = 0;
  int exit_status = -1;    // 0..255 when it exited, else -1
  int signal = 0;          // the signal that ended it, or 0
  double cpu_seconds = 0;  // its user and system time
};

// Starts `binary` with no arguments in `dir`, keeping `inherited` open in it
// (every other descriptor of the runner is close-on-exec). Standard input
// and output are /dev/null, standard error is appended to dir/stderr.txt
// (where the client library writes too). False with `error` when the
// program could not be started.
bool start_worker(const std::string &binary, const std::string &dir, const std::vector<int> &inherited, pid_t &pid,
                  std::string &error);

// Collects one worker that has ended, without waiting; false when none has.
bool collect_ended_worker(WorkerEnd &end);

// CPU seconds that a running worker has used so far; 0 when unknown.
double cpu_seconds_so_far(pid_t pid);

// What an ending means, in words: the worker's exit statuses and signals.
std::string describe_worker_end(const WorkerEnd &end);
