// Hosts from the project's database through the `mariadb` client in batch
// mode. Every statement is fixed text; the only values put into one are host
// ids that have been checked to be decimal numbers.
#include "tools/report/project_db.h"

#include <cstdlib>
#include <set>

#include "tools/common/subprocess.h"

namespace {

constexpr int VALIDATE_STATE_VALID = 1;     // BOINC's validate_state of a result judged valid ...
constexpr int VALIDATE_STATE_INVALID = 2;   // ... and of one judged invalid
constexpr size_t IDS_PER_QUERY = 1000;      // keeps each statement well under the limit of one argument
const char *const ANONYMOUS = "Anonymous";  // the owner of hosts not shown, as BOINC's pages write it

bool is_host_id(const std::string &s) {
  if (s.empty() || s.size() > 18 || s[0] == '0') return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool query(const std::string &defaults_file, const std::string &sql, std::vector<std::vector<std::string>> &rows,
           std::string &error) {
  const SubprocessResult r = run_program(
      {"mariadb", "--defaults-extra-file=" + defaults_file, "--batch", "--skip-column-names", "--execute=" + sql});
  if (!r.started || r.status != 0) {
    std::string why = r.err;
    while (!why.empty() && (why.back() == '\n' || why.back() == '\r')) why.pop_back();
    error = "project database: " + (why.empty() ? std::string("the client failed") : why);
    return false;
  }
  rows = batch_rows(r.out);
  return true;
}

}  // namespace

std::vector<std::vector<std::string>> batch_rows(const std::string &output) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row(1);
  for (size_t k = 0; k < output.size(); ++k) {
    const char c = output[k];
    if (c == '\n') {
      rows.push_back(row);
      row.assign(1, "");
    } else if (c == '\t') {
      row.emplace_back();
    } else if (c == '\\' && k + 1 < output.size()) {
      const char e = output[++k];
      row.back() += e == 't' ? '\t' : e == 'n' ? '\n' : e == '0' ? '\0' : e;
    } else {
      row.back() += c;
    }
  }
  if (row.size() > 1 || !row[0].empty()) rows.push_back(row);
  return rows;
}

bool read_project_hosts(const std::string &defaults_file, const std::vector<std::string> &ledger_hosts,
                        std::map<std::string, ProjectHost> &hosts, std::string &error) {
  hosts.clear();
  std::vector<std::vector<std::string>> rows;
  if (!query(defaults_file,
             "SELECT hostid, COUNT(*) FROM result WHERE validate_state = " + std::to_string(VALIDATE_STATE_INVALID) +
                 " AND hostid > 0 GROUP BY hostid",
             rows, error))
    return false;
  std::set<std::string> ids;
  for (const auto &row : rows) {
    if (row.size() != 2 || !is_host_id(row[0])) continue;
    hosts[row[0]].invalid = std::strtoll(row[1].c_str(), nullptr, 10);
    ids.insert(row[0]);
  }
  if (!query(defaults_file,
             "SELECT hostid, SUM(granted_credit) FROM result WHERE validate_state = " +
                 std::to_string(VALIDATE_STATE_VALID) + " AND hostid > 0 GROUP BY hostid",
             rows, error))
    return false;
  for (const auto &row : rows) {
    if (row.size() != 2 || !is_host_id(row[0])) continue;
    hosts[row[0]].credit = std::strtod(row[1].c_str(), nullptr);
    ids.insert(row[0]);
  }
  for (const std::string &h : ledger_hosts)
    if (is_host_id(h)) ids.insert(h);
  std::vector<std::string> pending(ids.begin(), ids.end());
  for (size_t from = 0; from < pending.size(); from += IDS_PER_QUERY) {
    std::string list;
    for (size_t k = from; k < pending.size() && k < from + IDS_PER_QUERY; ++k)
      list += (list.empty() ? "" : ",") + pending[k];
    if (!query(
            defaults_file,
            "SELECT h.id, u.name, u.show_hosts FROM host h JOIN user u ON u.id = h.userid WHERE h.id IN (" + list + ")",
            rows, error))
      return false;
    // As the project's own pages show a host's owner: by name only when
    // the volunteer chose to show their hosts.
    for (const auto &row : rows)
      if (row.size() == 3 && ids.count(row[0]) != 0) hosts[row[0]].name = row[2] != "0" ? row[1] : ANONYMOUS;
  }
  return true;
}
