// Each finding line verified once, outside any transaction of the ledger: a
// verification may take its whole limit, and the validator must be able to
// record findings meanwhile.
#include "tools/campaign/finding_verification.h"

#include <cstring>
#include <map>
#include <vector>

#include "platform/durable_file.h"
#include "tools/ledger/ledger.h"
#include "tools/verify/certificate.h"

namespace {

// An outside text (a unit's or host's name) made one safe line of a log.
std::string one_line(std::string s) {
  for (char &c : s)
    if (static_cast<unsigned char>(c) < 32) c = '?';
  return s;
}

bool raise_alert(Ledger &ledger, const std::string &line, const std::string &detail, const std::string &alert_path,
                 std::string &error) {
  std::vector<FindingRecord> reports;
  if (!ledger.reports_of(line, reports, error)) return false;
  std::string reported;
  for (const FindingRecord &r : reports)
    reported += "; reported in unit " + one_line(r.unit) + " by result " + one_line(r.result_id) + " of host " +
                one_line(r.host);
  const std::string message = "ALERT: '" + line + "' is verified weird: " + detail + reported;
  std::fprintf(stderr, "abundia-grid: %s (also in %s)\n", message.c_str(), alert_path.c_str());
  const DurableWrite w =
      write_durably(alert_path.c_str(), "ab", [&](FILE *f) { std::fprintf(f, "%s\n", message.c_str()); });
  if (w.ok()) return true;
  error = alert_path + ": can't write the alert: " + std::strerror(w.error);
  return false;
}

}  // namespace

bool verify_findings(Ledger &ledger, const VerifyOptions &options, double budget_seconds, const std::string &alert_path,
                     FILE *log, std::string &error) {
  std::vector<LineToVerify> lines;
  if (!ledger.lines_to_verify(options.seconds, lines, error)) return false;
  std::map<std::string, double> spent_by_host;
  for (const LineToVerify &l : lines) spent_by_host[l.host] = 0;
  const double share = spent_by_host.empty() ? 0 : budget_seconds / static_cast<double>(spent_by_host.size());
  double spent = 0;
  size_t verified = 0;
  for (const LineToVerify &to_verify : lines) {
    const std::string &line = to_verify.line;
    if (budget_seconds > 0 && (spent >= budget_seconds || spent_by_host[to_verify.host] >= share)) continue;
    const Verification v = verify_claim(read_claim(line), options);
    spent += v.seconds;
    spent_by_host[to_verify.host] += v.seconds;
    ++verified;
    std::fprintf(log, "abundia-grid: '%s': %s in %.3f s\n", shown_text(line).c_str(), verdict_name(v.verdict),
                 v.seconds);
    std::fflush(log);
    // The alert before the verdict is kept: should it fail, the next run
    // verifies the line again and raises it then.
    if (v.verdict == Verdict::Weird && !raise_alert(ledger, line, v.detail, alert_path, error)) return false;
    const std::string certificate = v.certificate.empty() ? "" : certificate_text(v.certificate);
    if (!ledger.record_verification(line, verdict_name(v.verdict), certificate, v.detail, v.seconds, options.seconds,
                                    error))
      return false;
  }
  std::fprintf(log, "abundia-grid: finding lines verified: %zu\n", verified);
  if (verified < lines.size())
    std::fprintf(log, "abundia-grid: finding lines left for the next run, past the budget or their host's share: %zu\n",
                 lines.size() - verified);
  return true;
}
