// Writers of the state file layout and of a result's findings tail.
#include <cerrno>

#include "state/state_file.h"

namespace {
void put_u64(FILE *out, uint64_t v) { std::fprintf(out, "%llu%c", static_cast<unsigned long long>(v), 10); }
}  // namespace

void write_state(FILE *out, const StateRecord &r) {
  gmp_fprintf(out, "%Zd%c", r.upperbound, 10);
  gmp_fprintf(out, "%Zd%c", r.lowerbound, 10);
  put_u64(out, r.abundance_bound);
  std::fprintf(out, "%u%c", r.slotptr, 10);
  for (uint64_t v : {r.p_cnt, r.workpoint.total, r.primepoint.total, r.checksum, r.sec_num}) put_u64(out, v);
  for (uint32_t i = 1; i < r.slotptr; ++i) {
    std::fprintf(out, "%llu %u %llu%c", static_cast<unsigned long long>(r.ordinal[i]), r.exponent[i],
                 static_cast<unsigned long long>(r.prime[i]), 10);
  }
}

int write_findings_tail(FILE *out, FILE *findings, uint64_t sec_num) {
  if (findings == nullptr) {
    std::fprintf(out, "%c%c", sec_num == 0 ? 'c' : 't', 10);
    return 0;
  }
  char piece[LINE_READ_SIZE + 1];
  for (int k = 0; k < FINDINGS_TAIL_PIECES; ++k) {
    if (std::fgets(piece, LINE_READ_SIZE, findings) == nullptr) break;
    std::fprintf(out, "%s%c", piece, 10);
  }
  // Findings that exist but cannot be read must not become a result
  // without them.
  return std::ferror(findings) ? (errno ? errno : EIO) : 0;
}
