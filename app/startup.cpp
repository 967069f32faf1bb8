// Start-up: from an empty process to one ready to walk.
#include "app/startup.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <boinc_api.h>
#include <error_numbers.h>
#include <filesys.h>

#include "app/client.h"
#include "primes/prime_table.h"
#include "search/search.h"
#include "state/gmp_words.h"
#include "state/search_state.h"

namespace {

constexpr const char *SET_ASIDE_NAME = "ckpt.txt.bad";

// The sector count of the work unit: the value on the ninth line of the
// input file, read on every start.
void read_sector_count() {
  const std::string path = resolve_logical(INPUT_NAME);
  fio = boinc_fopen(path.c_str(), "rb");
  if (fio == nullptr) fail_run(ERR_FOPEN, "can't open %s (%s): %s", INPUT_NAME, path.c_str(), std::strerror(errno));
  for (int line = 0; line < 8; ++line) std::fgets(buffer, LINE_READ_SIZE, fio);
  if (std::fscanf(fio, "%u", &inp_sec_num) != 1) inp_sec_num = 0;
  std::fclose(fio);
  fio = nullptr;
}

// Reads and checks a state file from `fio`, which it closes.
bool read_open_state(StateKind kind, StoredState &st, std::string &error) {
  const bool ok = read_state(fio, kind, st, error);
  std::fclose(fio);
  fio = nullptr;
  return ok;
}

}  // namespace

void init_barriers() {
  static bool done = false;
  if (done) return;
  mpz_init_set_str(mpzPseudoBarrier, "4759123140", 10);
  mpz_init_set_str(mpzPseudoBarrierLarge, "118670087460", 10);
  done = true;
}

void load_state(const StoredState &st, bool count_steps) {
  mpz_set(upperbound, st.upper);
  mpz_set(lowerbound, st.lower);
  mpz_set(residue[0], upperbound);
  excess_bound = st.excess;
  slotptr = st.slots;
  p_cnt = st.p_cnt;
  workpoint = st.workpoint;
  primepoint = st.primepoint;
  checksum = st.checksum;
  sec_num = st.sec_num;
  wp_res = workpoint % WP_MODULUS;
  pp_res = primepoint % PP_MODULUS;

  for (uint32_t i = 1; i < slotptr; ++i) {
    factor[i] = st.slot[i].position;
    multip[i] = st.slot[i].exponent;
    factor_val[i] = st.slot[i].prime;
    const uint64_t p = factor_val[i];
    // q = p^e in ltmp1 and s = 1 + p + ... + p^e in ltmp2.
    set_u64(ltmp, p);
    set_u64(ltmp1, p);
    set_u64(ltmp2, p + 1);
    for (uint32_t k = 1; k < multip[i]; ++k) {
      mpz_mul(ltmp1, ltmp1, ltmp);
      mpz_add(ltmp2, ltmp2, ltmp1);
    }
    mpz_tdiv_q(residue[i], residue[i - 1], ltmp1);
    mpz_mul(presum[i], presum[i - 1], ltmp2);
    mpz_mul(factored[i], factored[i - 1], ltmp1);
    next_factor[i] = nextTablePrime(p, factor[i]);
    set_factor_bound(i);
  }
  if (!count_steps) {
    primepoint = st.primepoint;
    pp_res = primepoint % PP_MODULUS;
  }
}

void init() {
  init_barriers();
  if (state_tables_missing())
    fail_run(ERR_MALLOC, "can't allocate the prime table and the divisor list");
  primeSieve();
  state_init();
  read_sector_count();

  HeldState loaded;
  std::string error;
  bool from_checkpoint = false;
  fio = boinc_fopen(CHECKPOINT_NAME, "rb");
  if (fio != nullptr) {
    from_checkpoint = read_open_state(StateKind::Checkpoint, loaded.st, error);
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
    load_state(loaded.st, false);
  } else {
    const std::string path = resolve_logical(INPUT_NAME);
    fio = boinc_fopen(path.c_str(), "rb");
    if (fio == nullptr)
      fail_run(ERR_FOPEN, "can't open %s (%s): %s", INPUT_NAME, path.c_str(), std::strerror(errno));
    if (!read_open_state(StateKind::Input, loaded.st, error))
      fail_run(ERR_BAD_FORMAT, "%s: %s", INPUT_NAME, error.c_str());
    load_state(loaded.st, true);
  }
  sec_num = sec_num + 1;
  resume_begin(from_checkpoint);
}
