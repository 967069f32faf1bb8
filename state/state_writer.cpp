// Writers of the state file layout and of a result's findings tail.
#include <cerrno>
#include <cstring>

#include <boinc_api.h>
#include <error_numbers.h>
#include <filesys.h>

#include "app/client.h"
#include "state/state_file.h"

void write_state(FILE *out) {
  gmp_fprintf(out, "%Zd%c", upperbound, 10);
  gmp_fprintf(out, "%Zd%c", lowerbound, 10);
  std::fprintf(out, "%llu%c", static_cast<unsigned long long>(excess_bound), 10);
  std::fprintf(out, "%u%c", slotptr, 10);
  std::fprintf(out, "%llu%c", static_cast<unsigned long long>(p_cnt), 10);
  std::fprintf(out, "%llu%c", static_cast<unsigned long long>(workpoint), 10);
  std::fprintf(out, "%llu%c", static_cast<unsigned long long>(primepoint), 10);
  std::fprintf(out, "%llu%c", static_cast<unsigned long long>(checksum), 10);
  std::fprintf(out, "%llu%c", static_cast<unsigned long long>(sec_num), 10);
  for (uint32_t i = 1; i < slotptr; ++i) {
    std::fprintf(out, "%llu %u %llu%c", static_cast<unsigned long long>(factor[i]), multip[i],
                 static_cast<unsigned long long>(factor_val[i]), 10);
  }
}

void write_findings(FILE *out) {
  FILE *findings = boinc_fopen(FINDINGS_NAME, "rb");
  if (findings != nullptr) {
    for (int piece = 0; piece < 20; ++piece) {
      if (std::fgets(buffer, LINE_READ_SIZE, findings) == nullptr) break;
      std::fprintf(out, "%s%c", buffer, 10);
    }
    // Findings that exist but cannot be read must not become a result
    // without them.
    if (std::ferror(findings)) {
      const int err = errno ? errno : EIO;
      std::fclose(findings);
      fail_run(ERR_FREAD, "can't read %s: %s", FINDINGS_NAME, std::strerror(err));
    }
    std::fclose(findings);
    return;
  }
  if (sec_num == 0)
    std::fprintf(out, "c%c", 10);
  else
    std::fprintf(out, "t%c", 10);
}
