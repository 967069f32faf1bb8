// The run's files: work unit, checkpoint and result.
#include "state/run_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <error_numbers.h>

#include "base/run_failure.h"
#include "platform/client.h"
#include "platform/durable_file.h"
#include "state/state_file.h"

namespace {

// Opens the work unit by its logical name; a work unit that cannot be opened
// ends the run.
FILE *open_input() {
  const std::string path = resolve_logical(INPUT_NAME);
  FILE *f = client_fopen(path.c_str(), "rb");
  if (f == nullptr) fail_run(ERR_FOPEN, "can't open %s (%s): %s", INPUT_NAME, path.c_str(), std::strerror(errno));
  return f;
}

std::string decimal(mpz_srcptr z) {
  std::string text(mpz_sizeinbase(z, 10) + 2, '\0');
  mpz_get_str(&text[0], 10, z);
  text.resize(std::char_traits<char>::length(text.c_str()));
  return text;
}

// A checkpoint walks its own bounds: one left in the directory by another
// unit (a slot reused, a file copied by hand) would finish with a result
// of that unit under this unit's name. Its bounds must be the work unit's.
bool same_bounds(const StateRecord &checkpoint, const StateRecord &unit, std::string &error) {
  const char *differs = nullptr;
  std::string have, want;
  if (mpz_cmp(checkpoint.upperbound, unit.upperbound) != 0) {
    differs = HEADER_LINE_NAMES[0];
    have = decimal(checkpoint.upperbound), want = decimal(unit.upperbound);
  } else if (mpz_cmp(checkpoint.lowerbound, unit.lowerbound) != 0) {
    differs = HEADER_LINE_NAMES[1];
    have = decimal(checkpoint.lowerbound), want = decimal(unit.lowerbound);
  } else if (checkpoint.abundance_bound != unit.abundance_bound) {
    differs = HEADER_LINE_NAMES[2];
    have = std::to_string(checkpoint.abundance_bound), want = std::to_string(unit.abundance_bound);
  }
  if (differs == nullptr) return true;
  error = std::string(differs) + " " + have + " is not the work unit's " + want;
  return false;
}

void say(const std::string &line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

}  // namespace

uint32_t read_sector_count() {
  FILE *f = open_input();
  uint32_t count = 0;
  std::string error;
  // Resolves to the three-argument overload of state/state_file.h, which works on the open file,
  // so this is no recursion.
  const bool ok = read_sector_count(f, count, error);
  std::fclose(f);
  if (!ok) fail_run(ERR_BAD_FORMAT, "%s: %s", INPUT_NAME, error.c_str());
  return count;
}

void read_work_unit(StateRecord &r) {
  FILE *f = open_input();
  std::string error;
  const bool ok = read_state(f, StateKind::Input, r, error);
  // Closed before the outcome is looked at, because fail_run throws and would leave the file open.
  std::fclose(f);
  if (!ok) fail_run(ERR_BAD_FORMAT, "%s: %s", INPUT_NAME, error.c_str());
}

bool read_checkpoint(StateRecord &r, const StateRecord &unit) {
  FILE *f = client_fopen(CHECKPOINT_NAME, "rb");
  if (f == nullptr) return false;
  std::string error;
  const bool ok = read_state(f, StateKind::Checkpoint, r, error) && same_bounds(r, unit, error);
  std::fclose(f);
  if (ok) return true;
  // Kept aside for inspection; the work unit is walked again from its start.
  client_rename(CHECKPOINT_NAME, SET_ASIDE_NAME);
  say(std::string(CHECKPOINT_NAME) + ": " + error + "; set aside as " + SET_ASIDE_NAME + ", starting from " +
      INPUT_NAME);
  return false;
}

bool write_checkpoint(const StateRecord &r) {
  const DurableWrite w = replace_durably(CHECKPOINT_NAME, CHECKPOINT_TEMP_NAME, [&](FILE *f) { write_state(f, r); });
  if (w.ok()) return true;
  if (w.replaced)
    say(std::string("checkpoint ") + CHECKPOINT_NAME +
        " written, but its directory could not be synced: " + std::strerror(w.error));
  else
    say(std::string("can't write checkpoint ") + CHECKPOINT_NAME + ": " + std::strerror(w.error) +
        "; the previous checkpoint is kept");
  return false;
}

void write_result(const StateRecord &r) {
  const std::string path = resolve_logical(RESULT_NAME);
  // Before the result: a result on the disk always has its trail complete.
  append_trail(TrailTag::End, r);
  int findings_error = 0;
  const DurableWrite w = write_durably(path.c_str(), "wb", [&](FILE *f) {
    write_state(f, r);
    FILE *findings = client_fopen(FINDINGS_NAME, "rb");
    findings_error = write_findings_tail(f, findings, r.sec_num);
    if (findings != nullptr) std::fclose(findings);
  });
  if (!w.opened)
    fail_run(ERR_FOPEN, "can't open %s (%s) for writing: %s", RESULT_NAME, path.c_str(), std::strerror(w.error));
  if (findings_error != 0) fail_run(ERR_FREAD, "can't read %s: %s", FINDINGS_NAME, std::strerror(findings_error));
  // A result the server never sees whole must not be reported as success.
  if (w.error != 0) fail_run(ERR_FWRITE, "can't write %s (%s): %s", RESULT_NAME, path.c_str(), std::strerror(w.error));
}

void append_durably(const char *name, const char *what, const std::function<void(FILE *)> &write) {
  const DurableWrite w = write_durably(name, "ab", write);
  if (!w.opened) fail_run(ERR_FOPEN, "can't open %s for appending: %s", name, std::strerror(w.error));
  if (w.error != 0) fail_run(ERR_FWRITE, "can't write %s to %s: %s", what, name, std::strerror(w.error));
}

void append_trail(TrailTag tag, const StateRecord &r) {
  const std::string line = trail_line(tag, r);
  // The line end as every line of the run's files is written.
  append_durably(TRAIL_NAME, "a state",
                 [&](FILE *f) { std::fprintf(f, "%.*s%c", static_cast<int>(line.size() - 1), line.c_str(), 10); });
}

void repair_trail() {
  FILE *f = client_fopen(TRAIL_NAME, "rb");
  if (f == nullptr) return;
  std::string text;
  char chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) fail_run(ERR_FREAD, "can't read %s: %s", TRAIL_NAME, std::strerror(errno ? errno : EIO));
  if (text.empty() || text.back() == '\n') return;
  const size_t whole = text.rfind('\n') + 1;  // 0 when no line is whole
  say(std::string(TRAIL_NAME) + ": the last " + std::to_string(text.size() - whole) +
      " bytes are no whole line; cut off, the walk writes them again");
  const DurableWrite w =
      replace_durably(TRAIL_NAME, TRAIL_TEMP_NAME, [&](FILE *out) { std::fwrite(text.data(), 1, whole, out); });
  if (!w.replaced) fail_run(ERR_FWRITE, "can't replace %s: %s", TRAIL_NAME, std::strerror(w.error));
}
