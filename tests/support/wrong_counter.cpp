// Test build of the application that returns a wrong answer, as a faulty or
// dishonest host would: just before the run ends, the first counter of its
// result file (line 5, p_cnt) is raised by one. Everything else about the run
// is the real application's. The grid's validator must outvote it. With
// ABUNDIA_WRONG_COUNTER=0 in its environment it is honest, so that a host
// can build a good record first and turn bad later. With
// ABUNDIA_TEST_SLEEP=SECONDS it also waits that long before it ends, so that
// the run time its client reports is far beyond the work it did.
//
// Linked with --wrap=boinc_finish.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <boinc/boinc_api.h>

extern "C" int __real_boinc_finish(int status);

extern "C" int __wrap_boinc_finish(int status) {
  if (const char *pause = std::getenv("ABUNDIA_TEST_SLEEP")) {
    // The client library's timer signal cuts a sleep short: sleep to a
    // deadline instead.
    timespec now{}, until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += static_cast<time_t>(std::strtoul(pause, nullptr, 10));
    while (clock_gettime(CLOCK_MONOTONIC, &now) == 0 &&
           (now.tv_sec < until.tv_sec || (now.tv_sec == until.tv_sec && now.tv_nsec < until.tv_nsec)))
      clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
  }
  const char *setting = std::getenv("ABUNDIA_WRONG_COUNTER");
  if (setting != nullptr && std::string(setting) == "0") return __real_boinc_finish(status);
  std::string path;
  boinc_resolve_filename_s("result.txt", path);
  std::vector<std::string> lines;
  {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  if (lines.size() >= 5) {
    lines[4] = std::to_string(std::stoull(lines[4]) + 1);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const std::string &line : lines) out << line << '\n';
  }
  return __real_boinc_finish(status);
}
