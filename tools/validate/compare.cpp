// Comparison of two results of one work unit.
#include "tools/validate/compare.h"

#include <set>
#include <utility>

#include "state/state_file.h"
#include "tools/common/result_file.h"

namespace {

std::string line_name(size_t k) {
  return k < HEADER_LINES ? HEADER_LINE_NAMES[k] : "slot line " + std::to_string(k - HEADER_LINES + 1);
}

std::string mark_name(const ResultFile &r) {
  if (r.mark != 0) return std::string("mark '") + r.mark + "'";
  return r.findings.empty() ? "no mark and no findings" : "findings and no mark";
}

}  // namespace

int read_result_for_verdict(const std::string &path, ResultFile &out, std::string &message) {
  UploadedResult result;
  // What a host uploaded and the server cannot read (never uploaded, or not
  // a file) is the host's fault: asking again would only hold the unit back
  // from a replica.
  if (!read_uploaded_result(path, result, message)) return STATUS_DIFFER;
  if (!result.well_formed) {
    message = path + ": " + result.problem;
    return STATUS_DIFFER;
  }
  out = std::move(result.parsed);
  return STATUS_AGREE;
}

int compare_results(const std::string &path_a, const std::string &path_b, std::string &message) {
  ResultFile a, b;
  for (auto pr : {std::make_pair(&path_a, &a), std::make_pair(&path_b, &b)}) {
    const int status = read_result_for_verdict(*pr.first, *pr.second, message);
    if (status != STATUS_AGREE) return status;
  }
  // The slot counts are compared on line 4 before any slot line, so both
  // files have the same number of state lines when the loop gets there.
  for (size_t k = 0; k < a.state_lines.size(); ++k) {
    if (a.state_lines[k] != b.state_lines[k]) {
      message = path_a + ": line " + std::to_string(k + 1) + ": " + line_name(k) + " '" + a.state_lines[k] +
                "' differs from '" + b.state_lines[k] + "' in " + path_b;
      return STATUS_DIFFER;
    }
  }
  const size_t tail_line = a.state_lines.size() + 1;
  if (a.mark != b.mark) {
    message = path_a + ": line " + std::to_string(tail_line) + ": " + mark_name(a) + ", but " + mark_name(b) + " in " +
              path_b;
    return STATUS_DIFFER;
  }
  // Findings as sets: a run resumed from its checkpoint appends again what
  // it found since, so one host's tail may repeat a line. A tail holds the
  // first 20 lines of the findings file, so a full one may stop before
  // findings the other host's tail holds (its repeats took their places):
  // what a tail holds must be in the other's, unless the other is full.
  const std::set<std::string> fa(a.findings.begin(), a.findings.end());
  const std::set<std::string> fb(b.findings.begin(), b.findings.end());
  const auto first_missing = [](const std::set<std::string> &from, const std::set<std::string> &in) {
    for (const std::string &line : from)
      if (in.count(line) == 0) return &line;
    return static_cast<const std::string *>(nullptr);
  };
  const std::string *only_a = first_missing(fa, fb), *only_b = first_missing(fb, fa);
  const bool full_a = a.findings.size() >= static_cast<size_t>(FINDINGS_TAIL_PIECES);
  const bool full_b = b.findings.size() >= static_cast<size_t>(FINDINGS_TAIL_PIECES);
  if (only_a != nullptr && (only_b != nullptr || !full_b)) {
    message = path_a + ": finding '" + *only_a + "' is missing from " + path_b;
    return STATUS_DIFFER;
  }
  if (only_b != nullptr && !full_a) {
    message = path_b + ": finding '" + *only_b + "' is missing from " + path_a;
    return STATUS_DIFFER;
  }
  message = "equivalent";
  return STATUS_AGREE;
}
