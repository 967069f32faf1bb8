// The CSV reports, each read from the ledger in one call.
#include "tools/report/ledger_csv.h"

#include <vector>

#include "tools/common/csv.h"
#include "tools/ledger/ledger.h"
#include "tools/report/status_fields.h"

// Turns ledger reads into CSV text: each function fetches all its data before printing, so a
// failed read returns false with nothing written to `out`.
bool write_status_csv(Ledger &ledger, FILE *out, std::string &error) {
  LedgerStatus s;
  if (!ledger.status(s, error)) return false;
  const std::vector<std::pair<std::string, std::string>> fields = status_fields(s);
  std::string names, values;
  // Both lines grow in one pass, which keeps each value under its name; the comma precedes every
  // field but the first.
  for (size_t k = 0; k < fields.size(); ++k) {
    names += (k ? "," : "") + fields[k].first;
    values += (k ? "," : "") + fields[k].second;
  }
  std::fprintf(out, "%s\n%s\n", names.c_str(), values.c_str());
  return true;
}

bool write_findings_csv(Ledger &ledger, FILE *out, std::string &error) {
  std::vector<FindingRecord> records;
  if (!ledger.findings(records, error)) return false;
  std::fprintf(out, "unit,result_id,host,file,line,verdict,certificate,detail,seconds\n");
  for (const FindingRecord &f : records) {
    std::fprintf(out, "%s,%s,%s,%s,%s,", csv_field(f.unit).c_str(), csv_field(f.result_id).c_str(),
                 csv_field(f.host).c_str(), csv_field(f.file).c_str(), csv_field(f.line).c_str());
    // Five columns are already printed; the word and its three commas add four more, the last
    // three empty, matching the header's nine.
    if (f.verdict.empty())
      std::fprintf(out, "unverified,,,\n");
    else
      std::fprintf(out, "%s,%s,%s,%.3f\n", csv_field(f.verdict).c_str(), csv_field(f.certificate).c_str(),
                   csv_field(f.detail).c_str(), f.seconds);
  }
  return true;
}
