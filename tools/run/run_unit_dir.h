// A work unit's own directory while the local runner works on it: the unit
// as "inp.txt", the client settings under which a standalone worker
// checkpoints, a lock that keeps every other worker out, and what the worker
// leaves there (checkpoint, result, findings, its messages). Also the
// judgement of a result found there: whole and the unit's, or not.
#pragma once

#include <string>

#include "tools/common/result_file.h"

enum class LeftResult {
  None,    // no result file
  Whole,   // complete, well formed and the unit's: it can be recorded
  Broken,  // cut short, malformed or not the unit's: the unit runs again
};

class UnitDir {
 public:
  explicit UnitDir(std::string path);
  ~UnitDir();
  UnitDir(const UnitDir &) = delete;
  UnitDir &operator=(const UnitDir &) = delete;

  const std::string &path() const { return path_; }
  std::string file(const char *name) const { return path_ + "/" + name; }

  // Creates the directory when missing and takes its lock without waiting.
  // False with `busy` set when another process holds the lock (a worker of a
  // runner that was killed, not yet gone), with `error` otherwise.
  bool lock(bool &busy, std::string &error);
  // The lock's descriptor, which the worker inherits and holds until it ends.
  int lock_fd() const { return lock_fd_; }

  // Puts the work unit in place. When "inp.txt" already holds these bytes,
  // whatever a worker left (its checkpoint above all) stays; when it holds
  // other bytes, what a worker left for them is cleared first.
  bool prepare(const std::string &unit_bytes, std::string &error);

  // Judges the result file left in the directory; `result` gets a Whole
  // one as read. `message` says why a result is Broken; false (with
  // `message`) when a file cannot be read.
  bool judge_result(LeftResult &left, UploadedResult &result, std::string &message) const;

  // The CPU seconds that earlier, stopped runs of the unit spent (0 when
  // none), and keeping them for the next run.
  double cpu_spent() const;
  bool keep_cpu_spent(double seconds, std::string &error) const;

  // Sets a broken result aside (as "result.txt.bad") so that the next run
  // of the worker starts without it.
  bool set_result_aside(std::string &error) const;

  // Removes the directory and everything in it (a flat directory: the worker
  // makes no subdirectories) and releases the lock.
  bool remove(std::string &error);

 private:
  std::string path_;
  int lock_fd_ = -1;
  bool created_ = false;  // lock() made the directory
};
