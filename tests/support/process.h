// Runs a build of the application as a process in a working directory of
// its own, as the grid client would, and collects what it leaves behind.
#pragma once

#include <string>

struct ProcessResult {
  int exit_status;  // the status the process ended with (0..255), or -1
  int signal;       // the signal that ended it, or 0
  std::string stdout_text;
};

// A new empty directory under /tmp.
std::string make_work_dir();

// Runs `binary` with no arguments in `dir`; `before_exec` shell text, if not
// empty, is run by /bin/sh in `dir` and then execs the binary (for ulimit).
ProcessResult run_in_dir(const std::string &binary, const std::string &dir, const std::string &shell_prefix = "");

std::string slurp(const std::string &path);
void spit(const std::string &path, const std::string &content);
bool exists(const std::string &path);

// The application's own lines in stderr.txt, without the client library's
// time-stamped ones ("HH:MM:SS (pid): ...").
std::string own_lines(const std::string &text);
