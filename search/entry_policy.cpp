// Entry policy of the walk: counts sectors down and stops when they are used
// up, stops when a work counter passes its cap, and at most once per
// 400,000,000 prime steps lets the client take a checkpoint and reports
// progress.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include <boinc_api.h>
#include <filesys.h>

#include "app/client.h"
#include "app/final_report.h"
#include "search/search.h"
#include "state/gmp_words.h"
#include "state/search_state.h"
#include "state/state_file.h"

namespace {

constexpr const char *CHECKPOINT_TEMP_NAME = "ckpt.txt.tmp";

// Stop: the final report with the state as it stands, then finish with 0.
[[noreturn]] void stop_run() {
  end_output();
  finish_run(0);
}

// The checkpoint replaces "ckpt.txt" atomically: written whole to a
// temporary file, synced, then renamed over it. A process ended at any
// moment leaves either the previous checkpoint or the new one.
void write_checkpoint() {
  fio = boinc_fopen(CHECKPOINT_TEMP_NAME, "wb");
  int err = 0;
  if (fio == nullptr) {
    err = errno ? errno : EIO;
  } else {
    write_state(fio);
    if (std::fflush(fio) != 0 || std::ferror(fio)) err = errno ? errno : EIO;
    if (err == 0 && fsync(fileno(fio)) != 0) err = errno;
    if (std::fclose(fio) != 0 && err == 0) err = errno ? errno : EIO;
    fio = nullptr;
    if (err == 0 && boinc_rename(CHECKPOINT_TEMP_NAME, CHECKPOINT_NAME) != 0) err = errno ? errno : EIO;
  }
  if (err != 0) {
    std::remove(CHECKPOINT_TEMP_NAME);
    std::fprintf(stderr, "can't write checkpoint %s: %s; the previous checkpoint is kept\n", CHECKPOINT_NAME,
                 std::strerror(err));
    std::fflush(stderr);
  }
  // Always end the client's critical section, or it could never suspend us.
  boinc_checkpoint_completed();
}

}  // namespace

void entry_policy(unsigned d) {
  // A sector starts where the room after slot d-1 has fallen to at most
  // SEC_CONST times the square of the next prime's lower limit while the
  // room after slot d-2 was still above it.
  bool sector_start = false;
  mpz_mul(gtmp4, factor_bound[d - 1], factor_bound[d - 1]);
  mul_u64(gtmp4, gtmp4, SEC_CONST);
  if (mpz_cmp(residue[d - 1], gtmp4) <= 0) {
    mpz_mul(gtmp5, factor_bound[d - 2], factor_bound[d - 2]);
    mul_u64(gtmp5, gtmp5, SEC_CONST);
    sector_start = mpz_cmp(residue[d - 2], gtmp5) > 0;
  }
  run_entry_policy(d, sector_start);
}

void run_entry_policy(unsigned, bool sector_start) {
  if (sector_start) {
    resume_sector_counted();
    --sec_num;
    if (sec_num == 0) stop_run();
  }

  bool work_reduced = false;
  bool prime_reduced = false;
  if (wp_res > WP_MODULUS - 1) {
    wp_res %= WP_MODULUS;
    work_reduced = true;
  }
  if (pp_res > PP_MODULUS - 1) {
    pp_res %= PP_MODULUS;
    prime_reduced = true;
  }
  if (!work_reduced && !prime_reduced) return;

  if (workpoint > WORK_CAP || primepoint > WORK_CAP) stop_run();
  if (prime_reduced) {
    if (boinc_time_to_checkpoint()) write_checkpoint();
    report_progress();
  }
}
