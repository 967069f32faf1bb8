// JSON of the ledger's status. Counters are written as exact integers (they
// may pass 2^53, so a reader should take them as 64-bit integers), seconds
// with the CSV's decimals.
#include "tools/status_json.h"

#include "tools/text_escape.h"

namespace {

void write_figures(const StatusFigures &f, FILE *out) {
  std::fprintf(out,
               "\"units\":%lld,\"done\":%lld,\"failed\":%lld,\"in_flight\":%lld,\"gaps\":%lld,\"tested\":%lld,"
               "\"divisor_work\":%lld,\"prime_steps\":%lld,\"checksum\":%lld,\"sectors_walked\":%lld,"
               "\"cpu_seconds\":%.3f,\"cpu_seconds_per_sector\":%.6f",
               f.units, f.done, f.failed, f.in_flight, f.gaps, f.tested, f.divisor_work, f.prime_steps, f.checksum,
               f.sectors_walked, f.cpu_seconds, f.cpu_seconds_per_sector);
}

}  // namespace

void write_status_json(const LedgerStatus &status, FILE *out) {
  std::fputc('{', out);
  write_figures(status.total, out);
  std::fprintf(out, ",\"chains\":[");
  for (size_t k = 0; k < status.chains.size(); ++k) {
    const ChainStatus &c = status.chains[k];
    std::fprintf(out, "%s\n{\"name\":%s,\"start_path\":%s,\"upper_bound\":%s,\"lower_bound\":%s,", k ? "," : "",
                 json_string(c.name).c_str(), json_string(c.start_path).c_str(), json_string(c.upper_bound).c_str(),
                 json_string(c.lower_bound).c_str());
    write_figures(c.figures, out);
    std::fputc('}', out);
  }
  std::fprintf(out, "]}\n");
}
