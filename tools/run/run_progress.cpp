// The local runner's progress lines and summary.
#include "tools/run/run_progress.h"

#include <cmath>

namespace {

// Empty when the share is unknown (below 0), which figures_text takes as the sign to leave the
// part out with its comma. A share of 0 is known and gives "0.0% of the walk"; 0.1234 gives "12.3%
// of the walk".
std::string share_text(const ProgressFigures &f) {
  if (f.walk_share < 0) return "";
  char s[48];
  std::snprintf(s, sizeof s, "%.1f%% of the walk", 100.0 * f.walk_share);
  return s;
}

// Until the plan is complete the second number can still grow, so the wording differs: "3 of 8
// units planned" before, "3 of 8 units" after.
std::string units_text(const ProgressFigures &f) {
  return with_thousands(f.units_done) + " of " + with_thousands(f.units_planned) +
         (f.plan_complete ? " units" : " units planned");
}

std::string figures_text(const ProgressFigures &f) {
  std::string s = units_text(f);
  const std::string share = share_text(f);
  if (!share.empty()) s += ", " + share;
  s += ", " + with_thousands(f.p_cnt) + " tested";
  char rate[48];
  std::snprintf(rate, sizeof rate, ", %.2f CPU s/s", f.cpu_rate);
  s += rate;
  if (f.seconds_left >= 0) s += ", about " + duration_text(f.seconds_left) + " left";
  return s;
}

}  // namespace

std::string with_thousands(long long v) {
  std::string digits = std::to_string(v < 0 ? -v : v);
  // Works from the right, so an inserted comma never shifts a position still to come: 1234567 gets
  // one at 4, then at 1. Stopping at k = 3 keeps "123" from starting with a comma.
  for (size_t k = digits.size(); k > 3; k -= 3) digits.insert(k - 3, ",");
  return v < 0 ? "-" + digits : digits;
}

std::string duration_text(double seconds) {
  // Rounded before the form is chosen, so 59.6 gives "1 min 00 s" and not "60 s".
  const long long s = std::llround(seconds < 0 ? 0 : seconds);
  char text[64];
  if (s < 60)
    std::snprintf(text, sizeof text, "%lld s", s);
  else if (s < 3600)
    std::snprintf(text, sizeof text, "%lld min %02lld s", s / 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%lld h %02lld min", s / 3600, s / 60 % 60);
  return text;
}

void ProgressView::clear() {
  if (!live_ || shown_ == 0) return;
  // The empty string padded to the old width blanks the line; the second return leaves the cursor
  // at its start for whatever is printed next.
  std::fprintf(out_, "\r%*s\r", static_cast<int>(shown_), "");
  shown_ = 0;
}

void ProgressView::show(const ProgressFigures &f) {
  if (!live_) return;
  const std::string line = "run: " + figures_text(f);
  // Blanks over what is left of a longer line before.
  const size_t pad = shown_ > line.size() ? shown_ - line.size() : 0;
  std::fprintf(out_, "\r%s%*s", line.c_str(), static_cast<int>(pad), "");
  // The blanks left the cursor beyond the text; writing the line again puts it back at the end.
  if (pad > 0) std::fprintf(out_, "\r%s", line.c_str());
  // The line has no newline, so without a flush it could stay in the stream's buffer.
  std::fflush(out_);
  // Counts the text without its padding, since blanks need no erasing next time.
  shown_ = line.size();
}

void ProgressView::unit_done(const std::string &name, long long p_cnt, double cpu_seconds, const ProgressFigures &f) {
  if (live_) return;
  std::fprintf(out_, "%s done: %s tested in %.2f CPU s; %s\n", name.c_str(), with_thousands(p_cnt).c_str(), cpu_seconds,
               figures_text(f).c_str());
  std::fflush(out_);
}

// On a terminal the live line is gone after this, until the next show() draws it again below the
// message.
void ProgressView::message(const std::string &text) {
  clear();
  std::fprintf(out_, "%s\n", text.c_str());
  std::fflush(out_);
}

// Unlike clear(), keeps the last figures on the screen. With the width back at 0, a second call
// adds no empty line.
void ProgressView::end() {
  if (live_ && shown_ > 0) std::fputc('\n', out_);
  shown_ = 0;
  std::fflush(out_);
}

void write_summary(FILE *out, const CampaignSummary &s) {
  const StatusFigures &t = s.totals;
  std::fprintf(out, "range:           %s\n", s.range.c_str());
  std::fprintf(out, "abundance bound: %llu\n", s.abundance_bound);
  std::fprintf(out, "units:           %s done of %s planned", with_thousands(t.done).c_str(),
               with_thousands(t.units).c_str());
  if (t.in_flight > 0) std::fprintf(out, ", %s open", with_thousands(t.in_flight).c_str());
  if (t.failed > 0) std::fprintf(out, ", %s failed", with_thousands(t.failed).c_str());
  // Zero takes the plural: "no gaps", "1 gap", "2 gaps".
  std::fprintf(out, ", %s gap%s", s.gaps == 0 ? "no" : with_thousands(s.gaps).c_str(), s.gaps == 1 ? "" : "s");
  if (s.holes > 0)
    std::fprintf(out, ", %s untested candidate%s", with_thousands(s.holes).c_str(), s.holes == 1 ? "" : "s");
  std::fprintf(out, "\n");
  std::fprintf(out, "tested:          %s candidates\n", with_thousands(t.p_cnt).c_str());
  std::fprintf(out, "CPU time:        %s (%.2f s) in the workers\n", duration_text(t.cpu_seconds).c_str(),
               t.cpu_seconds);
  std::fprintf(out, "wall time:       %s (%.2f s) in this run\n", duration_text(s.wall_seconds).c_str(),
               s.wall_seconds);
  std::fprintf(out, "runner's CPU:    %.2f s in this run", s.runner_cpu_seconds);
  // A run that used no worker CPU has nothing to divide by, so the share is left out.
  if (s.workers_cpu_seconds > 0)
    std::fprintf(out, ", %.2f%% of its workers' %.2f s", 100.0 * s.runner_cpu_seconds / s.workers_cpu_seconds,
                 s.workers_cpu_seconds);
  std::fprintf(out, "\n");
  const ChainFigures &c = s.chains;
  std::fprintf(out, "gap units:       %.2f%% of the CPU (%.2f s)", c.cpu_s > 0 ? 100 * c.gap_cpu_s / c.cpu_s : 0.0,
               c.gap_cpu_s);
  if (c.longest > 1) std::fprintf(out, "; the longest chain %lld runs (%s)", c.longest, c.longest_unit.c_str());
  if (!c.open.empty()) std::fprintf(out, "; %zu chain%s open", c.open.size(), c.open.size() == 1 ? "" : "s");
  std::fprintf(out, "\n");
  // The count divides both percentages, so with no unit counted the whole line is dropped.
  if (c.units > 0)
    std::fprintf(out,
                 "estimates:       of %s units estimated at %.0f s or more, %s (%.2f%%) took over 3 times their "
                 "estimate and %s (%.2f%%) over 10 times, against the median of CPU over estimate, %.3f (a unit's "
                 "CPU with its gap units')\n",
                 with_thousands(c.units).c_str(), CHAIN_MIN_ESTIMATE_S, with_thousands(c.over_3).c_str(),
                 100.0 * static_cast<double>(c.over_3) / static_cast<double>(c.units),
                 with_thousands(c.over_10).c_str(),
                 100.0 * static_cast<double>(c.over_10) / static_cast<double>(c.units), c.median);
  if (s.findings.empty()) {
    std::fprintf(out, "findings:        none\n");
  } else {
    std::fprintf(out, "findings:        %zu\n", s.findings.size());
    // Verdicts are matched to findings by position; a finding without one gets empty brackets.
    for (size_t k = 0; k < s.findings.size(); ++k)
      std::fprintf(out, "  %s  [%s]\n", s.findings[k].c_str(), k < s.verdicts.size() ? s.verdicts[k].c_str() : "");
  }
  if (s.covered)
    std::fprintf(out, "covered:         the whole range, no gap\n");
  else
    std::fprintf(out, "not covered:     %s\n", s.not_covered.c_str());
  if (!s.open_units.empty()) {
    constexpr size_t SHOWN = 10;
    std::fprintf(out, "open units:     ");
    for (size_t k = 0; k < s.open_units.size() && k < SHOWN; ++k) std::fprintf(out, " %s", s.open_units[k].c_str());
    // With 13 open units, ten names are followed by "and 3 more".
    if (s.open_units.size() > SHOWN) std::fprintf(out, " and %zu more", s.open_units.size() - SHOWN);
    std::fprintf(out, "\n");
  }
  std::fflush(out);
}
