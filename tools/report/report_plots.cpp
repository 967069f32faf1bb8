// gnuplot's script and data for the page's plots. The script is made of
// fixed text, numbers and chain names reduced to letters, digits and . _ -,
// and it names files relative to the directory gnuplot runs in, so nothing
// from the ledger or the command line can change what the script does.
#include "tools/report/report_plots.h"

#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <map>

#include "platform/durable_file.h"
#include "tools/common/subprocess.h"

const char *const CPU_COLOUR = "#1f77b4";
const char *const SECTORS_COLOUR = "#d62728";
const char *const CHAIN_COLOURS[] = {"#2ca02c", "#ff7f0e", "#9467bd", "#8c564b", "#e377c2", "#17becf", "#bcbd22"};
const size_t CHAIN_COLOUR_COUNT = sizeof CHAIN_COLOURS / sizeof CHAIN_COLOURS[0];

namespace {

const char *const SCRIPT = "plots.gp";
const char *const THROUGHPUT_DATA = "throughput.dat";
const char *const COST_DATA = "cost.dat";
const char *const THROUGHPUT_IMAGE = "throughput.png";
const char *const COST_IMAGE = "cost.png";
const char *const ESTIMATE_COLOUR = "#444444";
const char *const OTHER_CHAINS_COLOUR = "#999999";
constexpr double SECONDS_PER_DAY = 86400;

// A chain's name as a plot title: safe inside a single-quoted gnuplot
// string, short enough for the key.
std::string plot_title(const std::string &name) {
  constexpr size_t LIMIT = 24;
  std::string t;
  for (char c : name.substr(0, LIMIT)) {
    const bool plain =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    t += plain ? c : '?';
  }
  return t.empty() ? "(no plan)" : t;
}

std::string period_name(long long seconds) {
  if (seconds % 86400 == 0) return std::to_string(seconds / 86400) + (seconds == 86400 ? " day" : " days");
  if (seconds % 3600 == 0) return std::to_string(seconds / 3600) + (seconds == 3600 ? " hour" : " hours");
  return std::to_string(seconds / 60) + (seconds == 60 ? " minute" : " minutes");
}

bool write_text(const std::string &path, const std::string &text, std::string &error) {
  const DurableWrite w =
      write_durably(path.c_str(), "w", [&](FILE *f) { std::fwrite(text.data(), 1, text.size(), f); });
  if (w.ok()) return true;
  error = "can't write " + path;
  return false;
}

std::string number(double v) {
  char s[64];
  std::snprintf(s, sizeof s, "%.9g", v);
  return s;
}

// The throughput plot: CPU hours and sectors per day in each period.
std::string throughput_plot(const Throughput &t, std::string &data) {
  const double per_day = SECONDS_PER_DAY / static_cast<double>(t.bin_seconds);
  for (const ThroughputBin &b : t.bins)
    data += number(static_cast<double>(b.start) + static_cast<double>(t.bin_seconds) / 2) + " " +
            number(b.cpu_seconds / 3600 * per_day) + " " + number(static_cast<double>(b.sectors) * per_day) + "\n";
  // At least a few periods wide, ending with the last one, so that a young
  // campaign's first period is not stretched over the whole width.
  constexpr long long MIN_PERIODS = 12;
  const long long to = t.bins.back().start + t.bin_seconds;
  const long long from = std::min(t.bins.front().start, to - MIN_PERIODS * t.bin_seconds);
  const std::string width = std::to_string(t.bin_seconds);
  std::string s;
  s += "set output '" + std::string(THROUGHPUT_IMAGE) + "'\n";
  s += "set multiplot layout 2,1 title 'Throughput per day, in periods of " + period_name(t.bin_seconds) + " (UTC)'\n";
  s += "set xdata time\nset timefmt '%s'\n";
  s += std::string("set format x ") + (t.bin_seconds >= 86400 ? "'%Y-%m-%d'" : "\"%m-%d\\n%H:%M\"") + "\n";
  s += "set xrange ['" + std::to_string(from) + "':'" + std::to_string(to) + "']\n";
  s += "set yrange [0:*]\nset grid ytics\nset style fill solid 1.0 noborder\nunset key\nset lmargin 12\n";
  s += "set ylabel 'CPU hours per day'\n";
  s += "plot '" + std::string(THROUGHPUT_DATA) + "' using 1:2:(" + width + ") with boxes lc rgb '" + CPU_COLOUR + "'\n";
  s += "set ylabel 'sectors per day'\n";
  s += "plot '" + std::string(THROUGHPUT_DATA) + "' using 1:3:(" + width + ") with boxes lc rgb '" + SECTORS_COLOUR +
       "'\n";
  s += "unset multiplot\nreset\n";
  return s;
}

// The cost plot: each timed unit's CPU seconds at its place in its chain,
// one series per chain (the chains past the palette share one), and the
// estimates as dashed lines.
std::string cost_plot(const std::vector<UnitOutcome> &outcomes, std::string &data) {
  std::map<std::string, std::vector<const UnitOutcome *>> chains;
  for (const UnitOutcome &o : outcomes)
    if (o.seq >= 0 && o.cpu_seconds > 0) chains[o.chain].push_back(&o);
  if (chains.empty()) return "";
  double lo = 0, hi = 0;
  bool any_estimate = false;
  std::vector<std::string> titles;
  size_t index = 0;
  for (const auto &c : chains) {
    if (index < CHAIN_COLOUR_COUNT) titles.push_back(plot_title(c.first));
    for (const UnitOutcome *o : c.second) {
      data += std::to_string(o->seq) + " " + number(o->cpu_seconds) + " " +
              (o->estimated_cpu_seconds > 0 ? number(o->estimated_cpu_seconds) : "NaN") + "\n";
      lo = lo == 0 ? o->cpu_seconds : std::min(lo, o->cpu_seconds);
      hi = std::max(hi, o->cpu_seconds);
      any_estimate = any_estimate || o->estimated_cpu_seconds > 0;
    }
    // Chains past the palette go into one data block.
    if (index + 1 < CHAIN_COLOUR_COUNT || index + 1 == chains.size()) data += "\n\n";
    ++index;
  }
  const size_t blocks = std::min(chains.size(), CHAIN_COLOUR_COUNT);
  std::string s;
  s += "set output '" + std::string(COST_IMAGE) + "'\n";
  s += "set title 'CPU time of each unit along the walk'\n";
  s += "set xlabel 'unit: its place in its chain'\nset ylabel 'CPU seconds'\n";
  s += "set grid\nset key outside right top\nset offsets graph 0.02, graph 0.02, graph 0.05, 0\n";
  s += hi > 100 * lo ? "set logscale y\n" : "set yrange [0:*]\n";
  s += "plot ";
  for (size_t k = 0; k < blocks; ++k) {
    const bool others = k + 1 == CHAIN_COLOUR_COUNT && chains.size() > CHAIN_COLOUR_COUNT;
    const std::string title = others ? "other chains" : titles[k];
    const std::string block = "'" + std::string(COST_DATA) + "' index " + std::to_string(k);
    s += std::string(k ? ", \\\n     " : "") + block + " using 1:2 with points pt 7 ps 1.2 lc rgb '" +
         (others ? OTHER_CHAINS_COLOUR : CHAIN_COLOURS[k]) + "' title '" + title + "'";
    if (any_estimate)
      s += ", \\\n     " + block + " using 1:3 with lines dt 2 lw 1.5 lc rgb '" + ESTIMATE_COLOUR + "' " +
           (k == 0 ? "title 'estimate'" : "notitle");
  }
  s += "\nreset\n";
  return s;
}

}  // namespace

bool draw_plots(const std::string &dir, const Throughput &throughput, const std::vector<UnitOutcome> &outcomes,
                PlotImages &images, std::string &error) {
  images = PlotImages();
  std::string throughput_data, cost_data;
  const std::string throughput_script = throughput.bins.empty() ? "" : throughput_plot(throughput, throughput_data);
  const std::string cost_script = cost_plot(outcomes, cost_data);
  if (throughput_script.empty() && cost_script.empty()) return true;
  const std::string script =
      "set terminal pngcairo size 960,460 font 'DejaVu Sans,10' noenhanced\n" + throughput_script + cost_script;
  const std::vector<std::pair<std::string, const std::string *>> files = {
      {SCRIPT, &script}, {THROUGHPUT_DATA, &throughput_data}, {COST_DATA, &cost_data}};
  bool ok = true;
  for (const auto &f : files)
    if (ok) ok = write_text(dir + "/" + f.first, *f.second, error);
  if (ok) {
    const SubprocessResult r = run_program({"gnuplot", SCRIPT}, dir);
    if (!r.started || r.status != 0) {
      // gnuplot names the script line and the problem on its last line.
      std::string why = r.err;
      while (!why.empty() && why.back() == '\n') why.pop_back();
      why = why.substr(why.rfind('\n') == std::string::npos ? 0 : why.rfind('\n') + 1);
      error = "gnuplot failed: " + (why.empty() ? std::string("no message") : why);
      ok = false;
    }
  }
  for (const auto &f : files) unlink((dir + "/" + f.first).c_str());
  if (!ok) return false;
  if (!throughput_script.empty()) images.throughput = THROUGHPUT_IMAGE;
  if (!cost_script.empty()) images.cost = COST_IMAGE;
  for (const std::string *image : {&images.throughput, &images.cost}) {
    if (!image->empty() && access((dir + "/" + *image).c_str(), R_OK) != 0) {
      error = "gnuplot did not draw " + *image;
      return false;
    }
  }
  return true;
}
