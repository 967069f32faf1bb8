// Writers of the state file layout and of a result's findings tail.
#include <cerrno>

#include "platform/client.h"
#include "state/state_file.h"

namespace {
void put_u64(FILE *out, uint64_t v) { std::fprintf(out, "%llu%c", static_cast<unsigned long long>(v), 10); }
}  // namespace

void write_state(FILE *out, const SearchState &s) {
  gmp_fprintf(out, "%Zd%c", s.upperbound, 10);
  gmp_fprintf(out, "%Zd%c", s.lowerbound, 10);
  put_u64(out, s.excess_bound);
  std::fprintf(out, "%u%c", s.slotptr, 10);
  for (uint64_t v : {s.p_cnt, s.work.total, s.prime_steps.total, s.checksum, s.sec_num}) put_u64(out, v);
  for (uint32_t i = 1; i < s.slotptr; ++i) {
    std::fprintf(out, "%llu %u %llu%c", static_cast<unsigned long long>(s.position[i]), s.exponent[i],
                 static_cast<unsigned long long>(s.prime[i]), 10);
  }
}

int write_findings(FILE *out, const SearchState &s) {
  FILE *findings = client_fopen(FINDINGS_NAME, "r");
  if (findings == nullptr) {
    std::fprintf(out, "%c%c", s.sec_num == 0 ? 'c' : 't', 10);
    return 0;
  }
  char piece[LINE_READ_SIZE + 1];
  for (int k = 0; k < FINDINGS_TAIL_PIECES; ++k) {
    if (std::fgets(piece, LINE_READ_SIZE, findings) == nullptr) break;
    std::fprintf(out, "%s%c", piece, 10);
  }
  // Findings that exist but cannot be read must not become a result
  // without them.
  const int err = std::ferror(findings) ? (errno ? errno : EIO) : 0;
  std::fclose(findings);
  return err;
}
