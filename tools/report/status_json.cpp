// JSON of the ledger's status, from the same figures and the same text as
// the CSV (status_fields): a figure the CSV leaves empty is null. Counters
// are exact integers (they may pass 2^53, so a reader should take them as
// 64-bit integers).
#include "tools/report/status_json.h"

#include "tools/report/status_fields.h"
#include "tools/report/text_escape.h"

namespace {

void write_fields(const std::vector<std::pair<std::string, std::string>> &fields, FILE *out) {
  for (size_t k = 0; k < fields.size(); ++k)
    std::fprintf(out, "%s\"%s\":%s", k ? "," : "", fields[k].first.c_str(),
                 fields[k].second.empty() ? "null" : fields[k].second.c_str());
}

}  // namespace

void write_status_json(const LedgerStatus &status, FILE *out) {
  std::fputc('{', out);
  write_fields(status_fields(status), out);
  std::fprintf(out, ",\"chains\":[");
  for (size_t k = 0; k < status.chains.size(); ++k) {
    const ChainStatus &c = status.chains[k];
    std::fprintf(out, "%s\n{\"name\":%s,\"start_path\":%s,\"upper_bound\":%s,\"lower_bound\":%s,", k ? "," : "",
                 json_string(c.name).c_str(), json_string(c.start_path).c_str(), json_string(c.upper_bound).c_str(),
                 json_string(c.lower_bound).c_str());
    write_fields(figure_fields(c.figures), out);
    if (c.forecast_cpu_s > 0)
      std::fprintf(out, ",\"forecast_cpu_s\":%.3f,\"share_done\":%.6f}", c.forecast_cpu_s, c.share_done);
    else
      std::fprintf(out, ",\"forecast_cpu_s\":null,\"share_done\":null}");
  }
  std::fprintf(out, "]}\n");
}
