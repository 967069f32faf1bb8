// A unit's directory under the local runner: lock, preparation, judgement
// of a result left there, removal.
#include "tools/run/run_unit_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/durable_file.h"
#include "state/state_file.h"
#include "tools/common/result_file.h"
#include "tools/validate/check.h"
#include "tools/validate/compare.h"

namespace {

constexpr const char *LOCK_NAME = "lock";
constexpr const char *CLIENT_SETTINGS_NAME = "init_data.xml";
constexpr const char *SET_ASIDE_RESULT_NAME = "result.txt.bad";
constexpr const char *CPU_SPENT_NAME = "cpu_spent";

// Standalone, the client library allows a checkpoint only every 300 s; a
// unit shorter than that would never keep any progress across a stop. It
// reads its checkpoint period from this file even without a client. The
// worker asks only every 400,000,000 prime steps (at least several seconds
// on any unit), so a short period costs no more checkpoints than the worker
// asks for and keeps at most the work since its last question.
const char *const CLIENT_SETTINGS =
    "<app_init_data>\n"
    "<checkpoint_period>10</checkpoint_period>\n"
    "</app_init_data>\n";

// What a worker leaves in its directory for one work unit; cleared when the
// directory is given another unit under the same name.
const char *const WORKER_FILES[] = {
    "ckpt.txt", "ckpt.txt.tmp", "ckpt.txt.bad",        "result.txt",     SET_ASIDE_RESULT_NAME,
    "err.txt",  "stderr.txt",   "boinc_finish_called", "boinc_lockfile", CPU_SPENT_NAME};

// The findings tail the worker writes after the state lines when "err.txt"
// exists, made by the same writer from the same file.
bool findings_tail_of(const std::string &findings_path, std::string &tail, std::string &error) {
  FILE *f = std::fopen(findings_path.c_str(), "rb");
  if (f == nullptr) {
    error = system_error("can't read " + findings_path);
    return false;
  }
  char *bytes = nullptr;
  size_t size = 0;
  FILE *out = open_memstream(&bytes, &size);
  const int failed = out == nullptr ? errno : write_findings_tail(out, f, 1);
  if (out != nullptr) std::fclose(out);
  std::fclose(f);
  if (bytes != nullptr) tail.assign(bytes, size);
  std::free(bytes);
  if (failed != 0) {
    error = "can't read " + findings_path + ": " + std::strerror(failed);
    return false;
  }
  return true;
}

// Writes `bytes` to `path`, every step checked, without a sync.
bool write_whole_file(const std::string &path, const std::string &bytes, std::string &error) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    error = system_error("can't write " + path);
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && std::fflush(f) == 0;
  const int write_errno = errno;
  if (std::fclose(f) != 0 || !written) {
    errno = written ? errno : write_errno;
    error = system_error("can't write " + path);
    return false;
  }
  return true;
}

}  // namespace

UnitDir::UnitDir(std::string path) : path_(std::move(path)) {}

UnitDir::~UnitDir() {
  if (lock_fd_ >= 0) close(lock_fd_);
}

bool UnitDir::lock(bool &busy, std::string &error) {
  busy = false;
  if (mkdir(path_.c_str(), 0777) == 0) {
    created_ = true;
  } else if (errno != EEXIST) {
    error = system_error("can't create " + path_);
    return false;
  }
  // Close-on-exec: only the worker of this unit gets the descriptor (the
  // runner clears the flag in that child alone).
  const int fd = open(file(LOCK_NAME).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = system_error("can't open " + file(LOCK_NAME));
    return false;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    busy = errno == EWOULDBLOCK;
    if (!busy) error = system_error("can't lock " + file(LOCK_NAME));
    close(fd);
    return false;
  }
  lock_fd_ = fd;
  return true;
}

// Both files a unit's directory is given are compared byte for byte with
// what they must hold each time the unit is prepared, so they need not be
// made durable: a crash that leaves one torn or empty only sends the unit
// back to its start (and costs what it had done since then, a few seconds
// at most, as the worker's own checkpoints are the durable record of
// progress). Syncing them cost every unit four syncs.
bool UnitDir::prepare(const std::string &unit_bytes, std::string &error) {
  // A directory lock() has just made holds nothing of a worker's yet.
  const bool fresh = created_;
  created_ = false;
  const std::string input = file("inp.txt");
  std::string held;
  if (fresh || !path_exists(input) || !read_file(input, held, error) || held != unit_bytes) {
    if (!fresh) {
      for (const char *name : WORKER_FILES) {
        if (std::remove(file(name).c_str()) != 0 && errno != ENOENT) {
          error = system_error("can't remove " + file(name));
          return false;
        }
      }
    }
    if (!write_whole_file(input, unit_bytes, error)) return false;
  }
  std::string settings;
  const std::string settings_path = file(CLIENT_SETTINGS_NAME);
  if (!fresh && path_exists(settings_path) && read_file(settings_path, settings, error) && settings == CLIENT_SETTINGS)
    return true;
  return write_whole_file(settings_path, CLIENT_SETTINGS, error);
}

bool UnitDir::judge_result(LeftResult &left, UploadedResult &whole, std::string &message) const {
  const std::string result = file("result.txt");
  if (!path_exists(result)) {
    left = LeftResult::None;
    return true;
  }
  const int status = check_result(file("inp.txt"), result, message);
  if (status == STATUS_TRANSIENT) return false;
  left = LeftResult::Broken;
  if (status != STATUS_AGREE) return true;
  // Well formed and the unit's, but maybe cut short after the state lines
  // (a worker killed while writing it): whole only when its tail is all
  // that the worker writes there.
  std::string bytes, error;
  if (!read_file(result, bytes, error)) {
    message = result + ": can't read: " + error;
    return false;
  }
  UploadedResult read = uploaded_result(result, std::move(bytes));
  if (!read.well_formed) {
    message = result + ": " + read.problem;
    return true;
  }
  const ResultFile &parsed = read.parsed;
  size_t state_bytes = 0;
  for (const std::string &line : parsed.state_lines) state_bytes += line.size() + 1;
  const std::string tail = read.bytes.substr(state_bytes);
  const std::string findings = file("err.txt");
  if (!path_exists(findings)) {
    if (parsed.mark == 0) {
      message = result + ": cut short: no completion mark after the state lines";
      return true;
    }
  } else {
    std::string expected;
    if (!findings_tail_of(findings, expected, message)) return false;
    if (tail != expected) {
      message = result + ": cut short: its findings are not those of err.txt";
      return true;
    }
  }
  left = LeftResult::Whole;
  whole = std::move(read);
  return true;
}

double UnitDir::cpu_spent() const {
  std::string bytes, error;
  if (!read_file(file(CPU_SPENT_NAME), bytes, error)) return 0;
  return std::strtod(bytes.c_str(), nullptr);
}

bool UnitDir::keep_cpu_spent(double seconds, std::string &error) const {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f\n", seconds);
  return replace_file(file(CPU_SPENT_NAME), text, error);
}

bool UnitDir::set_result_aside(std::string &error) const {
  if (std::rename(file("result.txt").c_str(), file(SET_ASIDE_RESULT_NAME).c_str()) == 0 || errno == ENOENT) return true;
  error = system_error("can't set aside " + file("result.txt"));
  return false;
}

bool UnitDir::remove(std::string &error) {
  DIR *d = opendir(path_.c_str());
  if (d == nullptr) {
    if (errno == ENOENT) return true;
    error = system_error("can't read " + path_);
    return false;
  }
  bool ok = true;
  while (const dirent *e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (unlink(file(name.c_str()).c_str()) != 0 && errno != ENOENT) {
      error = system_error("can't remove " + file(name.c_str()));
      ok = false;
    }
  }
  closedir(d);
  if (ok && rmdir(path_.c_str()) != 0 && errno != ENOENT) {
    error = system_error("can't remove " + path_);
    ok = false;
  }
  if (lock_fd_ >= 0) close(lock_fd_);
  lock_fd_ = -1;
  return ok;
}
