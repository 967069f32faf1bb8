// Final report: written at the end of the walk and by the early stops.
#include "app/final_report.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>

#include <boinc_api.h>
#include <error_numbers.h>
#include <filesys.h>

#include "app/client.h"
#include "state/search_state.h"
#include "state/state_file.h"

void end_output() {
  const std::string path = resolve_logical(RESULT_NAME);
  fio = boinc_fopen(path.c_str(), "wb");
  if (fio == nullptr) fail_run(ERR_FOPEN, "can't open %s (%s) for writing: %s", RESULT_NAME, path.c_str(), std::strerror(errno));
  write_state(fio);
  write_findings(fio);
  // A result the server never sees whole must not be reported as success.
  int err = 0;
  if (std::fflush(fio) != 0 || std::ferror(fio)) err = errno ? errno : EIO;
  if (err == 0 && fsync(fileno(fio)) != 0 && errno != EINVAL && errno != EROFS) err = errno;
  if (std::fclose(fio) != 0 && err == 0) err = errno ? errno : EIO;
  fio = nullptr;
  if (err != 0) fail_run(ERR_FWRITE, "can't write %s (%s): %s", RESULT_NAME, path.c_str(), std::strerror(err));
  report_progress();
  state_release();
}
