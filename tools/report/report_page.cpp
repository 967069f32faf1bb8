// HTML of the campaign page. Every text that comes from the ledger, the
// project's database or the command line goes through html_text.
#include "tools/report/report_page.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>

#include "tools/report/status_fields.h"
#include "tools/report/text_escape.h"

namespace {

// Pasted unescaped into the style element by render_page, so the page needs no separate
// stylesheet. The class names n, made, note, problem and bar are used by the markup below and must
// be changed in both places.
const char *const STYLE = R"(
body { font-family: "DejaVu Sans", sans-serif; font-size: 15px; color: #222; background: #fff; margin: 1.5em auto; max-width: 1000px; padding: 0 1em; }
h1 { font-size: 1.6em; margin-bottom: 0.2em; }
h2 { font-size: 1.25em; margin-top: 1.6em; border-bottom: 1px solid #ccc; }
table { border-collapse: collapse; margin: 0.6em 0; }
th, td { border: 1px solid #ccc; padding: 0.2em 0.6em; text-align: left; vertical-align: top; }
td.n, th.n { text-align: right; font-variant-numeric: tabular-nums; }
caption { caption-side: top; text-align: left; font-weight: bold; padding: 0.3em 0; }
.made, .note { color: #555; }
.problem { color: #8a1c1c; font-weight: bold; }
.bar { display: inline-block; width: 8em; height: 0.8em; border: 1px solid #777; vertical-align: middle; }
.bar span { display: block; height: 100%; background: #777; }
img { display: block; max-width: 100%; height: auto; margin: 0.6em 0; }
code { font-family: "DejaVu Sans Mono", monospace; font-size: 0.9em; }
)";

// Formats in UTC whatever the server's time zone; gmtime_r fills the caller's own struct instead
// of a shared one.
std::string utc(long long t) {
  const std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char s[64];
  std::strftime(s, sizeof s, "%Y-%m-%d %H:%M:%S UTC", &tm);
  return s;
}

// snprintf cuts the text to the buffer, so a huge value is shortened instead of overrunning it.
std::string fixed(double v, int decimals) {
  char s[64];
  std::snprintf(s, sizeof s, "%.*f", decimals, v);
  return s;
}

// A bound as written in a unit, a power of ten as 10^k.
std::string bound(const std::string &digits) {
  // Works on the text, so a bound of any length will do: 10000 becomes 10^4, while 1000 and 10001
  // stay as written.
  constexpr size_t SHORTEST = 5;  // 10000 and up
  if (digits.size() >= SHORTEST && digits[0] == '1' && digits.find_first_not_of('0', 1) == std::string::npos)
    return "10^" + std::to_string(digits.size() - 1);
  return digits;
}

// CPU time in hours, with three decimals while that is under ten hours.
std::string hours(double seconds) {
  // The number of decimals is chosen before rounding: 9000 s gives 2.500 and 90000 s gives 25.0,
  // but 35999 s still has three decimals and shows as 10.000.
  const double h = seconds / 3600;
  return fixed(h, h < 10 ? 3 : 1);
}

// A dash stands for a share of nothing, which also avoids dividing by zero; 1 of 3 gives 33.3 %.
std::string percent(long long part, long long whole) {
  return whole > 0 ? fixed(100.0 * static_cast<double>(part) / static_cast<double>(whole), 1) + " %" : "–";
}

// Each unit is kept until two of the next are reached: 119 gives "119 s", 120 gives "2 minutes",
// 7200 gives "2.0 hours" and 172800 gives "2.0 days". Minutes are cut, not rounded, so 7199 gives
// "119 minutes".
std::string duration(long long seconds) {
  if (seconds < 120) return std::to_string(seconds) + " s";
  if (seconds < 2 * 3600) return std::to_string(seconds / 60) + " minutes";
  if (seconds < 2 * 86400) return fixed(static_cast<double>(seconds) / 3600, 1) + " hours";
  return fixed(static_cast<double>(seconds) / 86400, 1) + " days";
}

// The cell helpers escape their text, so callers pass plain text. Cells that hold markup, such as
// the share bars, are written out by hand instead.
std::string td(const std::string &text) { return "<td>" + html_text(text) + "</td>"; }
std::string tdn(long long v) { return "<td class=\"n\">" + std::to_string(v) + "</td>"; }
// A double passed to tdn would pick the integer overload and lose its fraction; callers format it
// with fixed or hours first.
std::string tdn(const std::string &text) { return "<td class=\"n\">" + html_text(text) + "</td>"; }

// Returns markup, the drawn bar followed by the figure: 3 of 8 gives a width of 37.5% and the text
// "37.5 %". With nothing to divide by, the bar is empty and the text a dash.
std::string bar(long long part, long long whole) {
  const double share = whole > 0 ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0;
  return "<span class=\"bar\"><span style=\"width:" + fixed(share, 1) + "%\"></span></span> " + percent(part, whole);
}

// The figures of the status, one row each, with the text and the name
// that `ledger status` gives them (the cell's id is "status-NAME").
void status_table(const LedgerStatus &status, std::string &h) {
  // Keyed by the names that status_fields gives. The map supplies just the wording; which rows
  // appear, and in what order, is decided by status_fields.
  const std::map<std::string, const char *> meaning = {
      {"units", "units planned"},
      {"done", "units done"},
      {"failed", "units failed (to be sent again)"},
      {"in_flight", "units in flight"},
      {"gaps", "gaps in the walk"},
      {"tested", "candidates tested"},
      {"divisor_work", "divisor work"},
      {"prime_steps", "prime steps"},
      {"checksum", "checksum (search nodes)"},
      {"sectors_walked", "sectors walked"},
      {"cpu_seconds", "CPU seconds"},
      {"cpu_seconds_per_sector", "CPU seconds per sector"},
      {"estimated_results", "results with an estimate"},
      {"cpu_over_estimate_median", "measured / estimated CPU: median"},
      {"cpu_over_estimate_p10", "measured / estimated CPU: 10th percentile"},
      {"cpu_over_estimate_p90", "measured / estimated CPU: 90th percentile"},
      {"forecast_cpu_s", "forecast CPU seconds of the whole walk"},
      {"share_done", "share of the forecast done"},
      {"findings_unverified", "finding lines not verified yet"},
      {"findings_semiperfect", "finding lines verified semiperfect"},
      {"findings_weird", "finding lines verified weird"},
      {"findings_bogus", "finding lines naming no candidate"},
      {"findings_undecided", "finding lines the verifier left undecided"},
      {"results_checked", "results the validator judged"},
      {"results_per_unit", "results per unit done"},
      {"spot_checks", "spot checks of results accepted alone"},
      {"spot_checks_failed", "spot checks failed"},
      {"spot_checks_whole", "spot checks of every stretch (work short of the estimate)"},
      {"spot_check_cpu_s", "server CPU seconds for spot checks"},
      {"campaign_cpu_s", "hosts' CPU seconds, every result judged"},
      {"check_cpu_share", "spot checks' CPU over the hosts' CPU"},
  };
  h += "<table id=\"status\"><caption>The whole campaign</caption>\n";
  for (const auto &f : status_fields(status)) {
    // A figure without a wording here still gets its row, headed by its bare name, so a new status
    // field shows up before this table knows it.
    const auto m = meaning.find(f.first);
    h += "<tr><th>" + html_text(m == meaning.end() ? f.first : m->second) + "</th><td class=\"n\" id=\"status-" +
         html_text(f.first) + "\">" + html_text(f.second) + "</td></tr>\n";
  }
  h += "</table>\n";
}

// The share done: of the forecast walk when there is a forecast, else of
// the units planned so far.
std::string share_bar(double forecast, double share, const StatusFigures &f) {
  // The bar's width is clamped so that it can't leave its frame, but the text keeps the true
  // figure: a share of 1.037 fills the bar and reads "103.7 % of the forecast".
  if (forecast > 0) {
    const double shown = std::min(std::max(share, 0.0), 1.0) * 100;
    return "<span class=\"bar\"><span style=\"width:" + fixed(shown, 1) + "%\"></span></span> " +
           fixed(share * 100, 1) + " % of the forecast";
  }
  // Without a forecast the share counts units, not CPU time: 3 done of 4 planned reads "75.0 % of
  // the units planned".
  return bar(f.done, f.units) + " of the units planned";
}

void campaign_section(const CampaignPage &p, std::string &h) {
  const StatusFigures &t = p.status.total;
  h += "<section id=\"campaign\">\n<h2>The campaign</h2>\n";
  // With no units there is no share to show, but the status table further down is written all the
  // same.
  if (t.units == 0) {
    h += "<p>The ledger holds no units yet.</p>\n";
  } else {
    const EstimateFigures &e = p.status.estimates;
    h += "<p>Done: " + share_bar(e.forecast_cpu_s, e.share_done, t) + " (" + std::to_string(t.done) + " of " +
         std::to_string(t.units) + " units planned so far).</p>\n";
  }
  if (p.project_hosts) {
    // Each valid result is granted its unit's estimated work (BOINC's
    // scale: 200 a day of a host of 1 GFLOPS).
    double credit = 0;
    // Summed over all the hosts, including those that the hosts table folds into its last row.
    for (const HostRow &r : p.hosts) credit += r.credit;
    h += "<p>Credit granted to the volunteers' hosts: <span id=\"credit-total\">" + fixed(credit, 2) +
         "</span> (each valid result its unit's estimated work, 200 a day of a host of 1 GFLOPS).</p>\n";
  }
  status_table(p.status, h);
  // An early return has to close the section itself, or the sections after it would end up nested
  // inside.
  if (p.status.chains.empty()) {
    h += "</section>\n";
    return;
  }
  h += "<table id=\"chains\"><caption>Chains of units</caption>\n<tr><th>chain</th><th>start</th><th>range</th>"
       "<th class=\"n\">units</th><th class=\"n\">done</th><th class=\"n\">in flight</th><th class=\"n\">failed</th>"
       "<th class=\"n\">gaps</th><th>share done</th><th class=\"n\">sectors walked</th>"
       "<th class=\"n\">CPU hours</th></tr>\n";
  for (const ChainStatus &c : p.status.chains) {
    const StatusFigures &f = c.figures;
    // A chain without an upper bound gets a dash for its range and its start. With bounds 1000000
    // and 10000 the range reads "odd numbers up to 10^6, tested above 10^4"; a lower bound of 0
    // adds nothing and is left out.
    std::string range = "–";
    if (!c.upper_bound.empty())
      range = "odd numbers up to " + bound(c.upper_bound) +
              (c.lower_bound == "0" ? "" : ", tested above " + bound(c.lower_bound));
    // The start path is looked at only when there is an upper bound, because prefix_product turns
    // an empty path into "the start of the walk", which would be a false claim for a chain whose
    // plan isn't known.
    h += "<tr>" + td(c.name.empty() ? "(not planned here)" : c.name) +
         td(c.upper_bound.empty() ? "–" : prefix_product(c.start_path)) + td(range) + tdn(f.units) + tdn(f.done) +
         tdn(f.in_flight) + tdn(f.failed) + tdn(f.gaps) + "<td>" + share_bar(c.forecast_cpu_s, c.share_done, f) +
         "</td>" + tdn(f.sectors_walked) + tdn(hours(f.cpu_seconds)) + "</tr>\n";
  }
  h += "</table>\n<p class=\"note\">The share done is the plan's estimated CPU time of the units done over the "
       "forecast of the chain's whole walk where there is a forecast, else units done over units planned so far "
       "(a chain's plan grows as the campaign goes on).</p>\n</section>\n";
}

// The file name is escaped but alt is not, so alt must be a literal without quotes or markup, as
// both callers pass. The fixed width and height let the browser reserve room before the image
// loads.
void image(const CampaignPage &p, const std::string &file, const char *alt, std::string &h) {
  h += "<img src=\"" + html_text(p.images_dir + "/" + file) + "\" alt=\"" + alt + "\" width=\"960\" height=\"460\">\n";
}

void throughput_section(const CampaignPage &p, std::string &h) {
  const Throughput &t = p.throughput;
  h += "<section id=\"throughput\">\n<h2>Throughput</h2>\n";
  // Empty bins go with a bin_seconds of 0, so this test also guards the division for the daily
  // rate.
  if (t.bins.empty()) {
    h += "<p>No result with a recorded time yet.</p>\n";
  } else {
    // A result stamped later than the page counts as 0 s ago, so no negative age is shown.
    h += "<p>Last result recorded " + utc(t.last_added) + ", " +
         duration(p.made_at > t.last_added ? p.made_at - t.last_added : 0) + " before this page was made.</p>\n";
    if (!p.images.throughput.empty())
      image(p, p.images.throughput, "CPU hours and sectors per day over the campaign", h);
    // Scales a period's sums to a day: with periods of 900 s the factor is 96, and 2 sectors show
    // as 192.0 per day. The full period length is used for the first and last rows too, even where
    // the campaign covers just part of them.
    const double per_day = 86400.0 / static_cast<double>(t.bin_seconds);
    h +=
        "<details><summary>The figures, period by period</summary>\n<table id=\"throughput-table\">"
        "<tr><th>period from</th><th class=\"n\">results</th><th class=\"n\">sectors</th><th class=\"n\">CPU hours</th>"
        "<th class=\"n\">sectors per day</th><th class=\"n\">CPU hours per day</th></tr>\n";
    for (const ThroughputBin &b : t.bins)
      h += "<tr>" + td(utc(b.start)) + tdn(b.results) + tdn(b.sectors) + tdn(hours(b.cpu_seconds)) +
           tdn(fixed(static_cast<double>(b.sectors) * per_day, 1)) + tdn(fixed(b.cpu_seconds / 3600 * per_day, 2)) +
           "</tr>\n";
    h += "</table>\n</details>\n";
  }
  // Stands outside the branches above, so the note also appears when none of the results has a
  // time.
  if (t.untimed > 0)
    h += "<p class=\"note\">" + std::to_string(t.untimed) +
         " results were recorded before the ledger kept the time of each; they are in the totals but not here.</p>\n";
  h += "</section>\n";
}

// Opens a section; when it has nothing to show, says so and closes it
// again (false).
bool open_section(const char *id, const char *title, bool has_data, const char *when_empty, std::string &h) {
  // The arguments go in unescaped and must be literals. On true the caller still owes the closing
  // section tag; on false the section is complete and the caller must return without adding to it.
  h += std::string("<section id=\"") + id + "\">\n<h2>" + title + "</h2>\n";
  if (has_data) return true;
  h += std::string("<p>") + when_empty + "</p>\n</section>\n";
  return false;
}

void cost_section(const CampaignPage &p, std::string &h) {
  if (!open_section("cost", "Cost along the walk", !p.cost.empty(), "No unit with a measured CPU time yet.", h)) return;
  // An empty file name means there is no plot; the table below carries the section alone.
  if (!p.images.cost.empty()) image(p, p.images.cost, "CPU seconds of each unit along the walk", h);
  h += "<table id=\"cost-table\"><caption>Measured CPU seconds per unit, in stretches of each chain</caption>\n"
       "<tr><th>chain</th><th>units</th><th class=\"n\">measured</th><th class=\"n\">mean</th><th class=\"n\">min</th>"
       "<th class=\"n\">max</th>";
  // These three headings and the three cells added to each row hang on the same flag, and must
  // change together to keep the columns aligned.
  if (p.estimates)
    h += "<th class=\"n\">estimated</th><th class=\"n\">mean estimate</th><th class=\"n\">measured / estimate</th>";
  h += "</tr>\n";
  for (const CostStretch &s : p.cost) {
    // A stretch of a single unit shows one number instead of a range such as 7–7.
    h += "<tr>" + td(s.chain.empty() ? "(not planned here)" : s.chain) +
         td(s.first_seq == s.last_seq ? std::to_string(s.first_seq)
                                      : std::to_string(s.first_seq) + "–" + std::to_string(s.last_seq)) +
         tdn(s.timed) + tdn(fixed(s.mean, 2)) + tdn(fixed(s.min, 2)) + tdn(fixed(s.max, 2));
    if (p.estimates) {
      h += tdn(s.estimated);
      // The ratio uses the measured mean of the estimated units, not the mean of the whole
      // stretch: 20 measured against an estimate of 16 gives 1.250. Without estimated units the
      // two cells stay empty, which keeps the columns and avoids dividing by a zero mean.
      h += s.estimated > 0
               ? tdn(fixed(s.mean_estimate, 2)) + tdn(fixed(s.mean_measured_of_estimated / s.mean_estimate, 3))
               : "<td></td><td></td>";
    }
    h += "</tr>\n";
  }
  h += "</table>\n</section>\n";
}

// Units stopped at the work cap and the chains of runs that carry them on:
// each run of a chain waits for the one before it, a round of the grid.
void chains_section(const CampaignPage &p, std::string &h) {
  const ChainFigures &c = p.chains;
  // A longest chain of one run with nothing open means that no unit had to be carried on. An open
  // chain is enough to show the section, whatever the longest is.
  if (!open_section("gap-chains", "Chains of runs at the work cap", c.longest > 1 || !c.open.empty(),
                    "No unit has stopped at the work cap: every range took one run.", h))
    return;
  // The share is the CPU time of gap-closing units over all CPU time in these figures, so 5 s of
  // 40 s reads 12.5%. With no CPU time yet it is written as 0.0 instead of dividing by zero.
  h += "<p>A unit whose work passes the worker's work cap stops there, and the unit that closes its gap carries on "
       "from where it stopped, one round of the grid after the other. The longest chain: <span "
       "id=\"gap-chains-longest\">" +
       std::to_string(c.longest) + "</span> runs (" + html_text(c.longest_unit) +
       "). Units that close gaps took <span id=\"gap-chains-gap-cpu\">" +
       (c.cpu_s > 0 ? fixed(100 * c.gap_cpu_s / c.cpu_s, 1) : std::string("0.0")) + "</span>% of the CPU.";
  // Left out when no unit qualifies, since the counts and the median would then say nothing.
  if (c.units > 0)
    h += " Of the " + std::to_string(c.units) + " units estimated at " + fixed(CHAIN_MIN_ESTIMATE_S, 0) +
         " s or more whose range is walked, <span id=\"gap-chains-over-3\">" + std::to_string(c.over_3) +
         "</span> took over 3 times their estimate and <span id=\"gap-chains-over-10\">" + std::to_string(c.over_10) +
         "</span> over 10 times, against the median of measured over estimated CPU (" + fixed(c.median, 3) +
         "), their chains included.";
  // Gives the full number of open chains, also when the table below is cut short.
  h += "</p>\n<p>Chains open: <span id=\"gap-chains-open\">" + std::to_string(c.open.size()) + "</span>.</p>\n";
  if (c.open.empty()) {
    h += "</section>\n";
    return;
  }
  h += "<table id=\"gap-chains-table\"><caption>Open chains, the longest first</caption>\n"
       "<tr><th>unit</th><th>closing it now</th><th class=\"n\">runs so far</th>"
       "<th class=\"n\">rounds still needed</th></tr>\n";
  // Rows are taken in the order in which they come, so the caption's "longest first" relies on
  // c.open being sorted already. The row limit keeps the page readable, and the line after the
  // table tells how many were left out.
  for (size_t k = 0; k < c.open.size() && k < MAX_OPEN_CHAIN_ROWS; ++k) {
    const OpenChain &o = c.open[k];
    // Zero rounds left gives an empty cell instead of a 0, which would read as a chain about to
    // close.
    h += "<tr>" + td(o.unit) + td(o.closer.empty() ? "(none planned yet)" : o.closer) + tdn(o.runs) +
         (o.rounds_left > 0 ? tdn(o.rounds_left) : std::string("<td></td>")) + "</tr>\n";
  }
  h += "</table>\n";
  if (c.open.size() > MAX_OPEN_CHAIN_ROWS)
    h += "<p>And " + std::to_string(c.open.size() - MAX_OPEN_CHAIN_ROWS) + " more.</p>\n";
  h += "<p>Rounds still needed: the runs that the work of the closing unit's stretch takes under the cap, by the "
       "plan's estimate.</p>\n</section>\n";
}

// Returns plain text, such as "42 (name)", for td to escape. A host missing from the names, or
// with an empty name, is shown by its id alone; an empty id gives "(unknown)".
std::string host_label(const std::string &host, const std::map<std::string, std::string> &names) {
  const auto n = names.find(host);
  if (host.empty()) return "(unknown)";
  return n == names.end() || n->second.empty() ? host : host + " (" + n->second + ")";
}

void findings_section(const CampaignPage &p, const std::map<std::string, std::string> &names, std::string &h) {
  h += "<section id=\"findings\">\n<h2>Findings</h2>\n<p>Candidates tested so far: <span id=\"tested\">" +
       std::to_string(p.status.total.p_cnt) + "</span>.</p>\n";
  // Also skips the verdict counts, which would be a row of zeros.
  if (p.findings.empty()) {
    h += "<p>No finding so far.</p>\n</section>\n";
    return;
  }
  // The counts come from the status and not from the list below, so the two agree only if the
  // caller filled both from the same state of the ledger.
  const FindingFigures &v = p.status.findings;
  h += "<p>Finding lines by the verifier's verdict: " + std::to_string(v.semiperfect) + " semiperfect, " +
       std::to_string(v.weird) + " weird, " + std::to_string(v.bogus) + " naming no candidate, " +
       std::to_string(v.undecided) + " undecided, " + std::to_string(v.unverified) + " not verified yet.</p>\n";
  if (v.weird > 0)
    h += "<p class=\"problem\">The verifier found a weird number: see the findings marked weird below.</p>\n";
  h += "<table id=\"findings-table\"><caption>Every finding line any result reported</caption>\n"
       "<tr><th>finding</th><th>unit</th><th>result</th><th>host</th><th>verdict</th><th>certificate or detail</th>"
       "</tr>\n";
  // Where there is a certificate it takes the last cell in place of the detail. Its terms are
  // counted by the plus signs between them, so "3+5+7" is announced as a sum of 3 divisors.
  for (const FindingRecord &f : p.findings) {
    h += "<tr>" + td(f.line) + td(f.unit) + td(f.result_id) + td(host_label(f.host, names));
    // The weird verdict is compared as exact text to get the highlighted cell; an empty verdict
    // reads "unverified", and other verdicts appear as they are stored.
    h += f.verdict == "weird" ? "<td class=\"problem\">weird</td>" : td(f.verdict.empty() ? "unverified" : f.verdict);
    // A certificate may run to many terms: folded away, still there as text.
    if (!f.certificate.empty())
      h += "<td><details><summary>a sum of " +
           std::to_string(std::count(f.certificate.begin(), f.certificate.end(), '+') + 1) +
           " divisors</summary><code>" + html_text(f.certificate) + "</code></details></td>";
    else
      h += td(f.detail);
    h += "</tr>\n";
  }
  h += "</table>\n<p class=\"note\">A finding is listed as each result reported it, also when the vote went "
       "against that result. Each line is verified once on the project's side, with a certificate: the distinct "
       "proper divisors that sum to a semiperfect number.</p>\n</section>\n";
}

// The cells must match the headings built in hosts_section, in number and order: six columns, or
// nine with the project's database.
void host_row(const HostRow &r, bool project, std::string &h) {
  h += "<tr>" + td(r.host.empty() ? "(unknown)" : r.host);
  if (project) h += td(r.name);
  h += tdn(r.results) + tdn(r.sectors) + tdn(hours(r.cpu_seconds)) + tdn(r.findings) + tdn(r.malformed);
  if (project) h += tdn(r.invalid) + tdn(fixed(r.credit, 2));
  h += "</tr>\n";
}

void hosts_section(const CampaignPage &p, std::string &h) {
  if (!open_section("hosts", "Hosts", !p.hosts.empty(), "No host has sent a result yet.", h)) return;
  // Built once because the hosts table and the table of invalid hosts share the same columns.
  std::string head = "<tr><th>host</th>";
  if (p.project_hosts) head += "<th>owner</th>";
  head +=
      "<th class=\"n\">results</th><th class=\"n\">sectors</th><th class=\"n\">CPU hours</th>"
      "<th class=\"n\">findings</th><th class=\"n\">malformed results</th>";
  if (p.project_hosts) head += "<th class=\"n\">invalid results</th><th class=\"n\">credit</th>";
  head += "</tr>\n";
  h += "<table id=\"hosts-table\"><caption>Results per host (each unit's accepted result counts for its host)"
       "</caption>\n" +
       head;
  // Collects the hosts beyond the row limit, so that the table's columns still add up to the whole
  // campaign. Since host_rows puts the most results first, these are the smallest contributors.
  // The name stays empty, which leaves the owner cell blank.
  HostRow rest;
  size_t rest_hosts = 0;
  for (size_t k = 0; k < p.hosts.size(); ++k) {
    if (k < MAX_HOST_ROWS) {
      host_row(p.hosts[k], p.project_hosts, h);
      continue;
    }
    const HostRow &r = p.hosts[k];
    ++rest_hosts;
    rest.results += r.results, rest.sectors += r.sectors, rest.cpu_seconds += r.cpu_seconds;
    rest.findings += r.findings, rest.malformed += r.malformed, rest.invalid += r.invalid, rest.credit += r.credit;
  }
  if (rest_hosts > 0) {
    // The count goes where the host id would, so the sum can be written by the same function as an
    // ordinary row.
    rest.host = std::to_string(rest_hosts) + " more hosts";
    host_row(rest, p.project_hosts, h);
  }
  h += "</table>\n";
  // Gathered from all the hosts, so one folded into the last row above is still named here. The
  // pointers refer to p.hosts, which doesn't change while the page is rendered.
  std::vector<const HostRow *> bad;
  for (const HostRow &r : p.hosts)
    if (r.malformed > 0 || r.invalid > 0) bad.push_back(&r);
  h += "<h3>Hosts whose results were invalid</h3>\n";
  // Without the project's database the invalid counts are not filled in, so the message says that
  // only malformed results were looked at.
  if (bad.empty()) {
    h += std::string("<p>None") +
         (p.project_hosts ? "."
                          : " in the ledger (malformed results); the validator's "
                            "verdicts are shown when the project's database is given.") +
         "</p>\n";
  } else {
    h += "<table id=\"invalid-hosts\">\n" + head;
    for (size_t k = 0; k < bad.size() && k < MAX_HOST_ROWS; ++k) host_row(*bad[k], p.project_hosts, h);
    h += "</table>\n";
    if (bad.size() > MAX_HOST_ROWS)
      h += "<p>… and " + std::to_string(bad.size() - MAX_HOST_ROWS) + " more hosts.</p>\n";
  }
  h += "</section>\n";
}

// False for an empty text, which is how prefix_product rejects a slot with a field missing.
bool digits(const std::string &s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; }

}  // namespace

// Each slot holds three numbers parted by spaces, of which the second is the exponent and the
// third the prime: "0 2 3/1 1 7" becomes "3^2 · 7". The result is not escaped, because a path that
// doesn't parse is returned unchanged; the caller must do that.
std::string prefix_product(const std::string &path) {
  if (path.empty()) return "the start of the walk";
  std::string out;
  size_t at = 0;
  // The bound includes the size so that a trailing slash yields one more, empty slot, which fails
  // the check below. After the last slot, at is one past the size and the loop ends.
  while (at <= path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    const std::string slot = path.substr(at, end - at);
    // Equal positions mean one space or none, so the fields are left empty and the slot is
    // rejected. With more than two spaces the middle part holds a space itself and fails the
    // digits test.
    const size_t b1 = slot.find(' '), b2 = slot.rfind(' ');
    const std::string exponent = b1 == b2 ? "" : slot.substr(b1 + 1, b2 - b1 - 1);
    const std::string prime = b1 == b2 ? "" : slot.substr(b2 + 1);
    if (!digits(slot.substr(0, b1)) || !digits(exponent) || !digits(prime))
      return path;  // not a path the planner wrote: shown as it is
    // An exponent of 1 is not written out. The first number of the slot is checked above but not
    // shown.
    out += (out.empty() ? "" : " · ") + prime + (exponent == "1" ? "" : "^" + exponent);
    at = end + 1;
  }
  return out;
}

// Builds the whole page in memory and touches no file. The sections append to the same string in
// page order, and each has to close the tags it opens.
std::string render_page(const CampaignPage &p) {
  std::map<std::string, std::string> names;
  // Without the project's database the names are empty, and host_label then falls back to the ids
  // in the findings table.
  for (const HostRow &r : p.hosts) names[r.host] = r.name;
  std::string h;
  h += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
       "<title>abundia: the campaign</title>\n<style>" +
       std::string(STYLE) + "</style>\n</head>\n<body>\n";
  h += "<h1>abundia: the search for odd weird numbers</h1>\n";
  h += "<p class=\"made\">Made <span id=\"made\">" + utc(p.made_at) + "</span> from the ledger <code id=\"ledger\">" +
       html_text(p.ledger) + "</code>; the project makes it again every few minutes.</p>\n";
  // Problems stand above the sections, so a reader learns what the page lacks before reading the
  // figures.
  for (const std::string &problem : p.problems) h += "<p class=\"problem\">" + html_text(problem) + "</p>\n";
  campaign_section(p, h);
  throughput_section(p, h);
  cost_section(p, h);
  chains_section(p, h);
  findings_section(p, names, h);
  hosts_section(p, h);
  h += "</body>\n</html>\n";
  return h;
}
