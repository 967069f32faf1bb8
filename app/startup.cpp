// Start-up: from an empty process to one ready to walk.
#include "app/startup.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <error_numbers.h>

#include "base/run_failure.h"
#include "platform/client.h"
#include "primes/prime_table.h"
#include "state/state_file.h"
#include "weird/divisors.h"

namespace {

constexpr const char *SET_ASIDE_NAME = "ckpt.txt.bad";
constexpr int SECTOR_COUNT_LINE = 9;  // the input file's line with the sector count

// Opens the work unit by its logical name; a work unit that cannot be opened
// ends the run.
FILE *open_input() {
  const std::string path = resolve_logical(INPUT_NAME);
  FILE *f = client_fopen(path.c_str(), "r");
  if (f == nullptr) fail_run(ERR_FOPEN, "can't open %s (%s): %s", INPUT_NAME, path.c_str(), std::strerror(errno));
  return f;
}

// The sector count of the work unit: the value on its ninth line, read on
// every start.
uint32_t read_sector_count() {
  FILE *f = open_input();
  char line[LINE_READ_SIZE + 1];
  for (int k = 1; k < SECTOR_COUNT_LINE; ++k) std::fgets(line, LINE_READ_SIZE, f);
  uint32_t count = 0;
  if (std::fscanf(f, "%u", &count) != 1) count = 0;
  std::fclose(f);
  return count;
}

// Reads and checks a state file from `f`, which it closes.
bool read_and_close(FILE *f, StateKind kind, StoredState &st, std::string &error) {
  const bool ok = read_state(f, kind, st, error);
  std::fclose(f);
  return ok;
}

}  // namespace

void start_up(SearchState &s) {
  if (prime_table_missing() || divisors == nullptr)
    fail_run(ERR_MALLOC, "can't allocate the prime table and the divisor list");
  fill_prime_table();
  s.reset();
  s.inp_sec_num = read_sector_count();

  HeldState loaded;
  std::string error;
  bool from_checkpoint = false;
  if (FILE *f = client_fopen(CHECKPOINT_NAME, "r")) {
    from_checkpoint = read_and_close(f, StateKind::Checkpoint, loaded.st, error);
    if (!from_checkpoint) {
      // A damaged checkpoint is kept aside for inspection; the work unit is
      // walked again from its start.
      std::remove(SET_ASIDE_NAME);
      std::rename(CHECKPOINT_NAME, SET_ASIDE_NAME);
      std::fprintf(stderr, "%s: %s; set aside as %s, starting from %s\n", CHECKPOINT_NAME, error.c_str(),
                   SET_ASIDE_NAME, INPUT_NAME);
      std::fflush(stderr);
    }
  }
  if (from_checkpoint) {
    // Tells the operator, in the task's stderr.txt, that a restart resumed.
    std::fprintf(stderr, "resuming from %s: %u slots, sector countdown %llu\n", CHECKPOINT_NAME, loaded.st.slots,
                 static_cast<unsigned long long>(loaded.st.sec_num));
    std::fflush(stderr);
    load_state(s, loaded.st, false);
  } else {
    if (!read_and_close(open_input(), StateKind::Input, loaded.st, error))
      fail_run(ERR_BAD_FORMAT, "%s: %s", INPUT_NAME, error.c_str());
    load_state(s, loaded.st, true);
  }
  s.sec_num = s.sec_num + 1;
  s.resume_take_back = from_checkpoint;
}
