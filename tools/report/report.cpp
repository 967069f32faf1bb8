// Gathers the page's figures and publishes the page. Publishing: the images
// go into a new directory "page-TIME" first, then status.json and
// index.html are each written beside it under a temporary name and renamed
// into place; the previous images' directory is kept (a visitor may still
// be loading the previous page) and older ones are removed. A lock on the
// directory keeps two runs from interleaving.
#include "tools/report/report.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>

#include "platform/durable_file.h"
#include "tools/common/files.h"
#include "tools/ledger/ledger.h"
#include "tools/report/project_db.h"
#include "tools/report/report_page.h"
#include "tools/report/status_json.h"

namespace {

const char *const IMAGES_PREFIX = "page-";
constexpr size_t COST_STRETCHES_PER_CHAIN = 20;
constexpr mode_t PUBLIC_DIR = 0755, PUBLIC_FILE = 0644;  // the page is for everyone to read

// A file of the page, written durably under a temporary name, made
// readable by all, and renamed into place.
bool publish_file(const std::string &path, const std::function<void(FILE *)> &write, std::string &error) {
  const std::string temporary = path + ".tmp";
  const DurableWrite w = write_durably(temporary.c_str(), "w", write);
  if (!w.ok()) {
    errno = w.error;
    error = system_error("can't write " + temporary);
    unlink(temporary.c_str());
    return false;
  }
  if (chmod(temporary.c_str(), PUBLIC_FILE) != 0 || rename(temporary.c_str(), path.c_str()) != 0) {
    error = system_error("can't put " + path + " in place");
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

// The images' directories in `dir`, oldest first (their names hold the time).
std::vector<std::string> image_dirs(const std::string &dir) {
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (const dirent *e = readdir(d)) {
      const std::string name = e->d_name;
      if (name.rfind(IMAGES_PREFIX, 0) == 0) names.push_back(name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Makes the images' directory of this run: "page-" and the time in
// microseconds, fixed width, so that names sort by age.
bool make_images_dir(const std::string &dir, std::string &name, std::string &error) {
  const long long micros =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%020lld", micros);
  name = IMAGES_PREFIX + std::string(stamp);
  if (mkdir((dir + "/" + name).c_str(), PUBLIC_DIR) != 0 || chmod((dir + "/" + name).c_str(), PUBLIC_DIR) != 0) {
    error = system_error("can't make " + dir + "/" + name);
    return false;
  }
  return true;
}

// Everything the page shows, read from the ledger and the project's database.
bool gather(const ReportRequest &r, Ledger &ledger, CampaignPage &page, std::vector<UnitOutcome> &outcomes,
            std::string &error) {
  page.made_at = static_cast<long long>(std::time(nullptr));
  page.ledger = r.ledger;
  std::map<std::string, long long> malformed;
  std::vector<LedgerUnit> units;
  std::vector<Ledger::Gap> gaps;
  const bool read = ledger.read_snapshot(
      [&] {
        return ledger.status(page.status, error) && ledger.outcomes(outcomes, error) &&
               ledger.findings(page.findings, error) && ledger.malformed_by_host(malformed, error) &&
               ledger.units(units, error) && ledger.find_gaps(gaps, error);
      },
      error);
  if (!read) return false;
  page.chains = chain_figures(units, outcomes, gaps);
  std::string chain_error;
  if (!estimate_rounds_left(page.chains, units, MAX_OPEN_CHAIN_ROWS, chain_error))
    page.problems.push_back("The rounds the open chains still need could not be estimated: " + chain_error);
  page.throughput = throughput_of(outcomes, page.made_at);
  page.cost = cost_stretches(outcomes, COST_STRETCHES_PER_CHAIN);
  page.estimates =
      std::any_of(page.cost.begin(), page.cost.end(), [](const CostStretch &s) { return s.estimated > 0; });
  std::map<std::string, ProjectHost> project_hosts;
  if (!r.project_db.empty()) {
    std::vector<std::string> hosts;
    for (const UnitOutcome &o : outcomes) hosts.push_back(o.host);
    for (const FindingRecord &f : page.findings) hosts.push_back(f.host);
    for (const auto &m : malformed) hosts.push_back(m.first);
    std::sort(hosts.begin(), hosts.end());
    hosts.erase(std::unique(hosts.begin(), hosts.end()), hosts.end());
    std::string db_error;
    if (read_project_hosts(r.project_db, hosts, project_hosts, db_error)) {
      page.project_hosts = true;
    } else {
      page.problems.push_back("Hosts are shown without names and invalid results: " + db_error);
    }
  }
  page.hosts = host_rows(outcomes, page.findings, malformed, project_hosts);
  return true;
}

}  // namespace

ReportOutcome write_report(const ReportRequest &r, Ledger &ledger) {
  ReportOutcome outcome;
  std::string &error = outcome.problem;
  if (mkdir(r.out_dir.c_str(), PUBLIC_DIR) != 0 && errno != EEXIST) {
    error = system_error("can't make " + r.out_dir);
    return outcome;
  }
  const std::string lock_path = r.out_dir + "/.lock";
  const int lock = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0 || flock(lock, LOCK_EX) != 0) {
    error = system_error("can't lock " + lock_path);
    if (lock >= 0) close(lock);
    return outcome;
  }
  struct Unlock {
    int fd;
    ~Unlock() { close(fd); }
  } unlock{lock};

  CampaignPage page;
  std::vector<UnitOutcome> outcomes;
  if (!gather(r, ledger, page, outcomes, error)) return outcome;
  if (!make_images_dir(r.out_dir, page.images_dir, error)) return outcome;
  std::string plot_error;
  if (!draw_plots(r.out_dir + "/" + page.images_dir, page.throughput, outcomes, page.images, plot_error))
    page.problems.push_back("The plots could not be drawn: " + plot_error);
  for (const std::string *image : {&page.images.throughput, &page.images.cost})
    if (!image->empty()) chmod((r.out_dir + "/" + page.images_dir + "/" + *image).c_str(), PUBLIC_FILE);

  const std::string html = render_page(page);
  if (!publish_file(
          r.out_dir + "/status.json", [&](FILE *f) { write_status_json(page.status, f); }, error) ||
      !publish_file(
          r.out_dir + "/index.html", [&](FILE *f) { std::fwrite(html.data(), 1, html.size(), f); }, error)) {
    std::error_code ignored;
    std::filesystem::remove_all(r.out_dir + "/" + page.images_dir, ignored);
    return outcome;
  }
  outcome.published = true;
  // Keeps this run's images and the newest of the others (the previous
  // page's, which a visitor may still be loading).
  std::vector<std::string> older = image_dirs(r.out_dir);
  older.erase(std::remove(older.begin(), older.end(), page.images_dir), older.end());
  if (!older.empty()) older.pop_back();
  for (const std::string &d : older) {
    std::error_code ignored;
    std::filesystem::remove_all(r.out_dir + "/" + d, ignored);
  }
  // What the page lacks is still a problem to report.
  for (const std::string &p : page.problems) error += (error.empty() ? "" : "; ") + p;
  return outcome;
}
