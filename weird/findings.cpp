// Findings file writer shared by the divisor-count guard and the weirdness test.
#include "weird/findings.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include <boinc_api.h>
#include <error_numbers.h>
#include <filesys.h>

#include "app/client.h"
#include "state/search_state.h"
#include "state/state_file.h"

void append_finding(const char *format) {
  fio = boinc_fopen(FINDINGS_NAME, "ab");
  if (fio == nullptr)
    fail_run(ERR_FOPEN, "can't open %s for appending: %s", FINDINGS_NAME, std::strerror(errno));
  gmp_fprintf(fio, format, factored[slotptr], 10);
  int err = 0;
  if (std::fflush(fio) != 0 || std::ferror(fio)) err = errno ? errno : EIO;
  if (err == 0 && fsync(fileno(fio)) != 0) err = errno;
  if (std::fclose(fio) != 0 && err == 0) err = errno ? errno : EIO;
  fio = nullptr;
  if (err != 0) fail_run(ERR_FWRITE, "can't write a finding to %s: %s", FINDINGS_NAME, std::strerror(err));
}
