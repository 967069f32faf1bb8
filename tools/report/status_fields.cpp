// The status's figures by name: counters in full, CPU seconds to the
// millisecond, shares and seconds per sector to six places.
#include "tools/report/status_fields.h"

#include <cstdio>

namespace {

// The format must take exactly one double. snprintf keeps to the 64-byte buffer, so an extreme
// value is cut short and can't overrun it.
std::string formatted(const char *format, double v) {
  char s[64];
  std::snprintf(s, sizeof s, format, v);
  return s;
}

}  // namespace

// The order here is the order of the columns. write_fields in the JSON writer puts quotes round
// the name only and escapes nothing, so a name must need no escaping and a value must be a plain
// JSON number or empty. For a chain, write_status_json adds forecast_cpu_s and share_done itself,
// so adding either name here would give a chain's object the same key twice.
std::vector<std::pair<std::string, std::string>> figure_fields(const StatusFigures &f) {
  return {{"units", std::to_string(f.units)},
          {"done", std::to_string(f.done)},
          {"failed", std::to_string(f.failed)},
          {"in_flight", std::to_string(f.in_flight)},
          {"gaps", std::to_string(f.gaps)},
          {"tested", std::to_string(f.p_cnt)},
          {"divisor_work", std::to_string(f.workpoint)},
          {"prime_steps", std::to_string(f.primepoint)},
          {"checksum", std::to_string(f.checksum)},
          {"sectors_walked", std::to_string(f.sectors_walked)},
          {"cpu_seconds", formatted("%.3f", f.cpu_seconds)},
          {"cpu_seconds_per_sector", formatted("%.6f", f.cpu_seconds_per_sector)}};
}

std::vector<std::pair<std::string, std::string>> status_fields(const LedgerStatus &s) {
  // The totals come from the same list a chain uses; the figures kept for the whole campaign are
  // appended behind them.
  std::vector<std::pair<std::string, std::string>> fields = figure_fields(s.total);
  const EstimateFigures &e = s.estimates;
  // Zero stands for not known: with no estimated results the three ratios are left empty, and
  // without a forecast so are the forecast and its share. estimated_results itself is still
  // written, as "0".
  const bool ratios = e.estimated_results > 0, forecast = e.forecast_cpu_s > 0;
  fields.insert(fields.end(), {{"estimated_results", std::to_string(e.estimated_results)},
                               {"cpu_over_estimate_median", ratios ? formatted("%.3f", e.median) : ""},
                               {"cpu_over_estimate_p10", ratios ? formatted("%.3f", e.p10) : ""},
                               {"cpu_over_estimate_p90", ratios ? formatted("%.3f", e.p90) : ""},
                               {"forecast_cpu_s", forecast ? formatted("%.3f", e.forecast_cpu_s) : ""},
                               {"share_done", forecast ? formatted("%.6f", e.share_done) : ""}});
  const FindingFigures &v = s.findings;
  fields.insert(fields.end(), {{"findings_unverified", std::to_string(v.unverified)},
                               {"findings_semiperfect", std::to_string(v.semiperfect)},
                               {"findings_weird", std::to_string(v.weird)},
                               {"findings_bogus", std::to_string(v.bogus)},
                               {"findings_undecided", std::to_string(v.undecided)}});
  const CheckingFigures &k = s.checking;
  // results_per_unit needs a checked result and a ratio above zero, the share needs a campaign
  // cost; a share of 0.0125 then reads "0.012500". The plain counters beside them are written even
  // when zero.
  const bool judged = k.results_checked > 0 && k.results_per_unit > 0, costed = k.campaign_cpu_s > 0;
  fields.insert(fields.end(), {{"results_checked", std::to_string(k.results_checked)},
                               {"results_per_unit", judged ? formatted("%.3f", k.results_per_unit) : ""},
                               {"spot_checks", std::to_string(k.spot_checks)},
                               {"spot_checks_failed", std::to_string(k.spot_checks_failed)},
                               {"spot_checks_whole", std::to_string(k.spot_checks_whole)},
                               {"spot_check_cpu_s", formatted("%.3f", k.spot_check_cpu_s)},
                               {"campaign_cpu_s", costed ? formatted("%.3f", k.campaign_cpu_s) : ""},
                               {"check_cpu_share", costed ? formatted("%.6f", k.check_cpu_share) : ""}});
  return fields;
}
