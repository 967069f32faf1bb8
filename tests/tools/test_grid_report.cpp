// abundia-grid report and ledger status --json: the campaign page of an
// empty ledger, of one unit, of 100,000 units; ledger text with markup in
// it; publishing (regeneration, a missing plotting tool, an unreachable
// project database, a missing ledger); a ledger made before results carried
// their time; and the page's own figures (escaping, periods, stretches).
#include <gtest/gtest.h>

#include <dirent.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>

#include "support/command.h"
#include "support/process.h"
#include "tools/report/gap_chains.h"
#include "tools/report/project_db.h"
#include "tools/report/report_figures.h"
#include "tools/report/report_page.h"
#include "tools/report/text_escape.h"

namespace {

// Runs the grid tool as a separate process, reads back the files and tables it leaves, and then
// calls the page's text and figure functions directly. The page tests mostly take a ledger from
// new_ledger or OneUnit, shape it with run_sql, publish it through report or made_page, and let
// expect_page_matches_status hold the HTML and status.json to the CSV of the status command. The
// SQL helpers open and close their own connection in each call, so a ledger's state passes between
// test and tool through the database file alone. Tests work in directories of their own and can
// run in any order.
const std::string GRID = ABUNDIA_GRID_BIN;

// The fields of `s` between the separators, empty ones (also the last) kept.
std::vector<std::string> split(const std::string &s, char by) {
  // A text with n separators gives n + 1 fields: "a,,b," becomes "a", "", "b", "". An empty text
  // gives one empty field, not none.
  std::vector<std::string> parts;
  size_t at = 0;
  for (size_t end; (end = s.find(by, at)) != std::string::npos; at = end + 1) parts.push_back(s.substr(at, end - at));
  parts.push_back(s.substr(at));
  return parts;
}

// The CSV of `ledger status` as name -> value.
std::map<std::string, std::string> status_csv(const std::string &db) {
  const CommandResult r = run_command({GRID, "ledger", "--db", db, "status"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = split(r.out, '\n');
  std::map<std::string, std::string> m;
  // Output of another shape yields an empty map, so a caller's size check or at() fails instead of
  // comparing values under the wrong names.
  if (lines.size() != 3 || !lines[2].empty()) return m;  // two lines, each ending in a line feed
  const std::vector<std::string> keys = split(lines[0], ','), values = split(lines[1], ',');
  // Stops at the shorter of the two lines. A header without a value is left out of the map, which
  // then falls short of the expected number of figures.
  for (size_t k = 0; k < keys.size() && k < values.size(); ++k) m[keys[k]] = values[k];
  return m;
}

// The text between `before` and the next `until` in `text`; "(absent)" when not there.
std::string between(const std::string &text, const std::string &before, char until, size_t from = 0) {
  const size_t at = text.find(before, from);
  if (at == std::string::npos) return "(absent)";
  const size_t start = at + before.size();
  // When `until` does not follow, find gives npos and the length becomes huge; substr cuts it at
  // the end of the text, so the rest of the text is returned.
  return text.substr(start, text.find(until, start) - start);
}

// Every figure of `ledger status` appears on the page and in the JSON with
// the same value (null in the JSON where the CSV leaves it empty).
void expect_page_matches_status(const std::string &db, const std::string &page_dir) {
  const std::map<std::string, std::string> csv = status_csv(db);
  ASSERT_EQ(csv.size(), 31u);
  const std::string html = slurp(page_dir + "/index.html");
  const std::string json = slurp(page_dir + "/status.json");
  const std::string json_total = json.substr(0, json.find("\"chains\""));
  const CommandResult direct = run_command({GRID, "ledger", "--db", db, "status", "--json"});
  EXPECT_EQ(direct.out, json) << "status.json beside the page differs from ledger status --json";
  for (const auto &f : csv) {
    EXPECT_EQ(between(html, "id=\"status-" + f.first + "\">", '<'), f.second) << f.first;
    EXPECT_EQ(between(json_total, "\"" + f.first + "\":", ','), f.second.empty() ? "null" : f.second) << f.first;
  }
}

// Runs several statements in one go; sqlite3_exec stops at the first that fails. Opening creates a
// missing database file, which the test of the old ledger relies on. A failed ASSERT returns only
// from this helper, not from the test that called it, so a test that needs the data must check
// that it arrived.
void run_sql(const std::string &db, const std::string &sql) {
  sqlite3 *h = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
  char *msg = nullptr;
  const int rc = sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &msg);
  // The message is copied and the handle closed before the ASSERT, because a failing ASSERT
  // returns at once and would skip both clean-up calls.
  const std::string why = msg ? msg : "";
  sqlite3_free(msg);
  sqlite3_close(h);
  ASSERT_EQ(rc, SQLITE_OK) << why;
}

// Gives the first column of the first row as text. A stored null comes back as "NULL", while "(no
// row)" stands for an empty answer and also for a statement that could not be prepared, such as
// one naming an unknown column.
std::string sql_value(const std::string &db, const std::string &sql) {
  sqlite3 *h = nullptr;
  std::string value = "(no row)";
  if (sqlite3_open(db.c_str(), &h) == SQLITE_OK) {
    sqlite3_stmt *st = nullptr;
    // The column's text belongs to the statement, so it is copied into `value` before
    // sqlite3_finalize releases it. Finalizing a null statement, as after a failed prepare, does
    // nothing.
    if (sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      value = sqlite3_column_type(st, 0) == SQLITE_NULL ? "NULL"
                                                        : reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
  }
  sqlite3_close(h);
  return value;
}

// A new ledger, made by the tool itself.
std::string new_ledger() {
  const std::string db = make_work_dir() + "/ledger.db";
  // Asking for the status is what creates the file. The check is an EXPECT because gtest's ASSERT
  // macros need a function returning void.
  EXPECT_EQ(run_command({GRID, "ledger", "--db", db, "status"}).status, 0);
  return db;
}

// Hands back the exit status unchecked, so that tests of failing runs can use it; made_page is the
// variant that expects success.
CommandResult report(const std::string &db, const std::string &out) {
  return run_command({GRID, "report", "--out", out, "--db", db});
}

// The page of the ledger `db`, made in a new directory (its path).
std::string made_page(const std::string &db) {
  // Only the parent directory exists at this point; the tool has to create "page" itself.
  const std::string out = make_work_dir() + "/page";
  const CommandResult r = report(db, out);
  EXPECT_EQ(r.status, 0) << r.err;
  return out;
}

// An empty prefix matches every name, "." and ".." included, and a directory that cannot be opened
// gives an empty list. The names are sorted because readdir promises no order, and callers index
// into the result.
std::vector<std::string> entries(const std::string &dir, const std::string &prefix) {
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (const dirent *e = readdir(d))
      if (std::string(e->d_name).rfind(prefix, 0) == 0) names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Compares only the eight bytes of the PNG signature at the start of the file, not the picture
// behind them.
bool is_png(const std::string &path) { return exists(path) && slurp(path).rfind("\x89PNG\r\n\x1a\n", 0) == 0; }

// Goes on one character after each hit, so overlapping matches count too: "aa" occurs twice in
// "aaa".
size_t count(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The images a page shows, as paths under its directory.
std::vector<std::string> images_of(const std::string &page_dir) {
  const std::string html = slurp(page_dir + "/index.html");
  std::vector<std::string> images;
  for (size_t at = html.find("<img src=\""); at != std::string::npos; at = html.find("<img src=\"", at + 1))
    images.push_back(page_dir + "/" + between(html, "<img src=\"", '"', at));
  return images;
}

// One unit of the 10^10 range that walks it to the end, run by the worker
// and recorded with a run time.
struct OneUnit {
  std::string db, result;
  OneUnit() {
    const std::string dir = make_work_dir();
    spit(dir + "/start", "10000000000\n0\n100000000000000\n1\n0\n0\n0\n0\n1000\n");
    db = dir + "/ledger.db";
    const CommandResult p = run_command({GRID, "plan", "--out", dir + "/units", "--sectors", "1000", "--units", "1",
                                         "--prefix", "one", "--db", db, dir + "/start"});
    EXPECT_EQ(p.status, 0) << p.err;
    result = dir + "/one_000000.result";
    spit(result, run_units(ABUNDIA_BIN, {dir + "/units/one_000000"})[0]);
    const CommandResult a = run_command({GRID, "ledger", "--db", db, "add", "--result-id", "77", "--host", "12",
                                         "--runtime", "1.25", "one_000000", result});
    EXPECT_EQ(a.status, 0) << a.err;
  }
};

TEST(CampaignPage, EmptyLedgerGivesAPageOfZeros) {
  const std::string db = new_ledger();
  const std::string out = made_page(db);
  const std::string html = slurp(out + "/index.html");
  EXPECT_NE(html.find("The ledger holds no units yet."), std::string::npos);
  EXPECT_NE(html.find("No finding so far."), std::string::npos);
  EXPECT_TRUE(images_of(out).empty()) << "nothing to plot, yet a plot is shown";
  // Even without units the status must give its full set of columns. Any that have no value must
  // be empty on the page and null in the JSON.
  expect_page_matches_status(db, out);
}

TEST(CampaignPage, OneUnitIsShownWithItsPlots) {
  const OneUnit one;
  const std::string out = made_page(one.db);
  expect_page_matches_status(one.db, out);
  const std::string html = slurp(out + "/index.html");
  EXPECT_EQ(between(html, "id=\"status-done\">", '<'), "1");
  EXPECT_NE(html.find("<td>one</td><td>the start of the walk</td><td>odd numbers up to 10^10</td>"), std::string::npos);
  EXPECT_NE(html.find("<td>12</td>"), std::string::npos) << "the unit's host is not listed";
  const std::vector<std::string> images = images_of(out);
  ASSERT_EQ(images.size(), 2u) << "throughput and cost along the walk";
  for (const std::string &image : images) EXPECT_TRUE(is_png(image)) << image;
  const std::string json = slurp(out + "/status.json");
  EXPECT_NE(json.find("{\"name\":\"one\",\"start_path\":\"\",\"upper_bound\":\"10000000000\",\"lower_bound\":\"0\","
                      "\"units\":1,\"done\":1,"),
            std::string::npos)
      << json;
}

// Units that carry the plan's estimate, and a chain with a forecast of its
// whole walk: the share done is the forecast's, and the cost table sets the
// estimates against the measured time.
TEST(CampaignPage, EstimatesAndForecastAreShown) {
  const OneUnit one;
  // The unit stands for the first of a longer walk (its result ends at a
  // sector stop, not at the walk's end): the share is then of the forecast.
  run_sql(
      one.db,
      "UPDATE units SET est_cpu_s = 2.5 WHERE name = 'one_000000';"
      "UPDATE results SET path = '1 1 3', sec_num = 0 WHERE unit = 'one_000000';"
      "INSERT INTO forecasts (chain, start_path, sectors, est_cpu_s, uncertainty_s) VALUES ('one', '', 1000, 10, 4);");
  const std::map<std::string, std::string> csv = status_csv(one.db);
  EXPECT_EQ(csv.at("estimated_results"), "1");
  EXPECT_EQ(csv.at("cpu_over_estimate_median"), "0.500");
  EXPECT_EQ(csv.at("share_done"), "0.250000");
  const std::string out = made_page(one.db);
  expect_page_matches_status(one.db, out);
  const std::string html = slurp(out + "/index.html");
  EXPECT_EQ(count(html, "25.0 % of the forecast"), 2u) << "the campaign and its chain";
  EXPECT_NE(html.find("<th class=\"n\">mean estimate</th>"), std::string::npos);
  EXPECT_NE(html.find("<td class=\"n\">2.50</td><td class=\"n\">0.500</td>"), std::string::npos)
      << "the estimate and measured / estimate of the one unit";
  EXPECT_NE(slurp(out + "/status.json").find("\"forecast_cpu_s\":10.000,\"share_done\":0.250000}"), std::string::npos);
}

// A unit stopped at the work cap: the page shows its chain open, the unit
// closing it (as `ledger gaps --write` plans it) and the rounds it still
// needs; once that unit's result is in, the chain is walked and closed.
TEST(CampaignPage, OpenChainsAreShownWithTheRoundsTheyNeed) {
  const std::string dir = make_work_dir();
  spit(dir + "/start", "1000000000000\n0\n100000000000000\n1\n0\n0\n0\n0\n1000000000\n");
  const std::string db = dir + "/ledger.db";
  const CommandResult p = run_command({GRID, "plan", "--out", dir + "/units", "--sectors", "20", "--units", "2",
                                       "--prefix", "c", "--db", db, dir + "/start"});
  ASSERT_EQ(p.status, 0) << p.err;
  // The prime-step count one below a multiple of 400,000,000 and above the
  // cap: the run stops at its next prime step.
  std::vector<std::string> capped = lines_of(slurp(dir + "/units/c_000000"));
  capped[6] = "40399999999";
  std::string text;
  for (const std::string &l : capped) text += l + "\n";
  spit(dir + "/capped", text);
  spit(dir + "/c_000000.result", run_units(ABUNDIA_BIN, {dir + "/capped"})[0]);
  ASSERT_EQ(
      run_command({GRID, "ledger", "--db", db, "add", "--runtime", "2", "c_000000", dir + "/c_000000.result"}).status,
      0);
  ASSERT_EQ(run_command({GRID, "ledger", "--db", db, "gaps", "--write", dir + "/units"}).status, 0);
  std::string html = slurp(made_page(db) + "/index.html");
  EXPECT_EQ(between(html, "<span id=\"gap-chains-open\">", '<'), "1") << html;
  EXPECT_NE(html.find("<tr><td>c_000000</td><td>c_000000-gap1</td><td class=\"n\">1</td><td class=\"n\">1</td></tr>"),
            std::string::npos)
      << "the chain, its closer, one run so far and one round to go\n"
      << html;

  spit(dir + "/gap.result", run_units(ABUNDIA_BIN, {dir + "/units/c_000000-gap1"})[0]);
  ASSERT_EQ(
      run_command({GRID, "ledger", "--db", db, "add", "--runtime", "3", "c_000000-gap1", dir + "/gap.result"}).status,
      0);
  html = slurp(made_page(db) + "/index.html");
  EXPECT_EQ(between(html, "<span id=\"gap-chains-open\">", '<'), "0") << html;
  EXPECT_EQ(between(html, "<span id=\"gap-chains-longest\">", '<'), "2") << html;
  EXPECT_EQ(between(html, "<span id=\"gap-chains-gap-cpu\">", '<'), "60.0") << html;
}

// Host names, unit names and finding lines are the grid's and the
// volunteers' text: markup in them is shown, never obeyed.
TEST(CampaignPage, MarkupFromTheLedgerIsShownAsText) {
  const OneUnit one;
  const CommandResult a = run_command({GRID, "ledger", "--db", one.db, "add", "--result-id", "8", "--host",
                                       "<script>alert(1)</script>", "--planned-elsewhere", "<i>unit</i>", one.result});
  ASSERT_EQ(a.status, 0) << a.err;
  run_sql(one.db,
          "INSERT INTO findings (unit, result_id, host, file, line) VALUES ('<i>unit</i>', '8', '12', 'f', "
          "'<script>alert(\"finding\")</script> is WEIRD ODD!!!');"
          "UPDATE units SET chain = 'q\"\\<' WHERE name = '<i>unit</i>';");
  const std::string out = made_page(one.db);
  const std::string html = slurp(out + "/index.html");
  std::string lower = html;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  EXPECT_EQ(lower.find("<script"), std::string::npos) << "the page holds a script element";
  EXPECT_EQ(html.find("<i>"), std::string::npos);
  for (const char *shown :
       {"&lt;script&gt;alert(1)&lt;/script&gt;", "&lt;i&gt;unit&lt;/i&gt;",
        "&lt;script&gt;alert(&quot;finding&quot;)&lt;/script&gt; is WEIRD ODD!!!", "<td>q&quot;\\&lt;</td>"})
    EXPECT_NE(html.find(shown), std::string::npos) << shown;
  EXPECT_NE(slurp(out + "/status.json").find("{\"name\":\"q\\\"\\\\<\","), std::string::npos)
      << slurp(out + "/status.json");
}

// The verifier's verdicts kept in the ledger: each finding line shows its
// own, "unverified" until it has one; a certificate is folded away but
// there; a weird verdict is marked; the counts by verdict are the status's.
TEST(CampaignPage, FindingsShowTheVerifiersVerdicts) {
  const OneUnit one;
  run_sql(one.db,
          "INSERT INTO findings (unit, result_id, host, file, line) VALUES "
          "('one_000000', '77', '12', 'f', '70: WEIRD ODD!!!'), ('one_000000', '78', '13', 'f', '70: WEIRD ODD!!!'),"
          "('one_000000', '77', '12', 'f', '836: WEIRD ODD!!!'), ('one_000000', '77', '12', 'f', '9: WEIRD ODD!!!'),"
          "('one_000000', '77', '12', 'f', '945: too many divisors'), ('one_000000', '77', '12', 'f', '1: x');"
          "INSERT INTO verifications (line, verdict, certificate, detail, seconds) VALUES "
          "('70: WEIRD ODD!!!', 'semiperfect', '35+14+10+7+2+1+1', '', 0.01),"
          "('836: WEIRD ODD!!!', 'weird', '', '<b>no subset</b>', 0.02),"
          "('9: WEIRD ODD!!!', 'not-abundant', '', 'sigma(9) = 13', 0.01),"
          "('1: x', 'undecided', '', 'limit reached', 60);");
  const std::string out = made_page(one.db);
  expect_page_matches_status(one.db, out);
  const std::map<std::string, std::string> csv = status_csv(one.db);
  EXPECT_EQ(csv.at("findings_semiperfect") + csv.at("findings_weird") + csv.at("findings_bogus") +
                csv.at("findings_undecided") + csv.at("findings_unverified"),
            "11111")
      << "each line once, whatever number of results reported it";
  EXPECT_EQ(csv.at("gaps"), "1") << "the untested candidate is a gap until verified";
  const std::string html = slurp(out + "/index.html");
  const struct {
    const char *line, *cells;
  } rows[] = {
      {"70: WEIRD ODD!!!",
       "<td>12</td><td>semiperfect</td><td><details><summary>a sum of 7 divisors</summary>"
       "<code>35+14+10+7+2+1+1</code></details></td>"},
      {"70: WEIRD ODD!!!", "<td>13</td><td>semiperfect</td><td><details>"},
      {"836: WEIRD ODD!!!", "<td>12</td><td class=\"problem\">weird</td><td>&lt;b&gt;no subset&lt;/b&gt;</td>"},
      {"9: WEIRD ODD!!!", "<td>12</td><td>not-abundant</td><td>sigma(9) = 13</td>"},
      {"945: too many divisors", "<td>12</td><td>unverified</td><td></td>"},
      {"1: x", "<td>12</td><td>undecided</td><td>limit reached</td>"},
  };
  size_t from = 0;
  for (const auto &row : rows) {
    from = html.find("<tr><td>" + std::string(row.line) + "</td>", from);
    ASSERT_NE(from, std::string::npos) << row.line;
    const std::string tr = html.substr(from, html.find("</tr>", from) - from);
    EXPECT_NE(tr.find(row.cells), std::string::npos) << tr;
    ++from;
  }
  EXPECT_NE(html.find("1 semiperfect, 1 weird, 1 naming no candidate, 1 undecided, 1 not verified yet"),
            std::string::npos);
  EXPECT_NE(html.find("<p class=\"problem\">The verifier found a weird number"), std::string::npos);
}

// A long campaign: the page is made from the whole ledger but stays a page
// a reader can take in, with every figure equal to the status.
TEST(CampaignPage, HundredThousandUnitsMakeAReadablePage) {
  const std::string db = new_ledger();
  run_sql(db, slurp(std::string(ABUNDIA_SOURCE_DIR) + "/tests/tools/ledger-100k.sql"));
  // Stops the test if the data did not load, because a failed ASSERT inside run_sql ends only that
  // helper.
  ASSERT_EQ(status_csv(db)["units"], "100000");
  const std::string out = made_page(db);
  expect_page_matches_status(db, out);
  const std::string html = slurp(out + "/index.html");
  EXPECT_LT(html.size(), 100000u);
  // Searches for "<tr" without the closing bracket, so that rows with attributes are counted as
  // well.
  EXPECT_LT(count(html, "<tr"), 300u) << "tables that grow with the units";
  const size_t table = html.find("id=\"throughput-table\"");
  // With npos, substr below would throw instead of reporting a plain failure.
  ASSERT_NE(table, std::string::npos);
  // The periods may number one more than the maximum, as the throughput test further down also
  // allows, and the head row adds another one.
  EXPECT_LE(count(html.substr(table, html.find("</table>", table) - table), "<tr>"), MAX_THROUGHPUT_BINS + 2)
      << "one row per period and a head";
  EXPECT_EQ(count(html, "<td>big</td><td>"), 1u + 20u) << "one chain row and 20 stretches along the walk";
  EXPECT_NE(html.find("<td>650 more hosts</td>"), std::string::npos);
  EXPECT_EQ(count(html, ": too many divisors</td>"), 3u);
  for (const std::string &image : images_of(out)) EXPECT_TRUE(is_png(image)) << image;
  EXPECT_EQ(images_of(out).size(), 2u);
}

// Each run publishes a whole new page: the images of this run and of the
// one before stay, older ones go, and no temporary file is left.
TEST(CampaignPage, RegeneratingKeepsThePreviousImagesOnly) {
  const OneUnit one;
  const std::string out = make_work_dir() + "/page";
  std::vector<std::string> shown;
  for (int run = 0; run < 3; ++run) {
    ASSERT_EQ(report(one.db, out).status, 0);
    shown.push_back(images_of(out).at(0));
    ASSERT_TRUE(is_png(shown.back()));
  }
  EXPECT_NE(shown[1], shown[2]);
  const std::vector<std::string> kept = entries(out, "page-");
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_NE(shown[2].find(kept[1]), std::string::npos) << "the page shows the newest images";
  EXPECT_NE(shown[1].find(kept[0]), std::string::npos) << "the previous page's images are kept";
  std::vector<std::string> all = entries(out, "");
  EXPECT_TRUE(
      std::none_of(all.begin(), all.end(), [](const std::string &n) { return n.find(".tmp") != std::string::npos; }));
}

// What the page cannot show is said on it, and the run fails, so that the
// project's task log shows it; the numbers are still published.
TEST(CampaignPage, MissingPartsFailTheRunButThePageIsPublished) {
  const OneUnit one;
  struct Case {
    const char *what;
    std::vector<std::string> extra_args;
    std::string env_path;
    const char *said;
  };
  const std::string cnf = make_work_dir() + "/db.cnf";
  // A database client file pointing at a port where nothing listens.
  spit(cnf, "[client]\nuser=nobody\npassword=none\nhost=127.0.0.1\nport=1\ndatabase=none\n");
  const Case cases[] = {
      {"no plotting tool", {}, "/nonexistent", "The plots could not be drawn: "},
      {"no project database", {"--project-db", cnf}, "", "Hosts are shown without names and invalid results: "},
  };
  for (const Case &c : cases) {
    const std::string out = make_work_dir() + "/page";
    // Running through env changes PATH for the tool alone and leaves the test process as it is.
    // The tool's own path must contain a slash, since env looks up a bare name on the new PATH.
    std::vector<std::string> argv = {"/usr/bin/env"};
    if (!c.env_path.empty()) argv.push_back("PATH=" + c.env_path);
    for (const std::string &s : {GRID, std::string("report"), std::string("--out"), out, std::string("--db"), one.db})
      argv.push_back(s);
    argv.insert(argv.end(), c.extra_args.begin(), c.extra_args.end());
    const CommandResult r = run_command(argv);
    // Status 1 here goes with a published page, so the test also reads the page and checks that
    // its figures are there. A missing ledger gives 1 as well, but no page.
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_NE(r.err.find("the page was made without all of its parts"), std::string::npos) << c.what << ": " << r.err;
    const std::string html = slurp(out + "/index.html");
    EXPECT_NE(html.find(c.said), std::string::npos) << c.what;
    EXPECT_EQ(between(html, "id=\"status-done\">", '<'), "1") << c.what;
  }
}

TEST(CampaignPage, MissingLedgerIsAnErrorAndMakesNoPage) {
  const std::string out = make_work_dir() + "/page";
  const CommandResult r = report(make_work_dir() + "/no-such-ledger.db", out);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no ledger at"), std::string::npos) << r.err;
  EXPECT_FALSE(exists(out));
  // A usage error exits with 2, apart from the 1 of a run that failed.
  EXPECT_EQ(run_command({GRID, "report", "--db", "x"}).status, 2) << "--out is required";
}

// A ledger made before results carried the time they were recorded: it
// gains the column when opened, its old results count in the totals but
// not in the throughput, and new results carry their time.
TEST(CampaignPage, LedgerWithoutResultTimesIsMigrated) {
  const OneUnit one;
  const std::string db = make_work_dir() + "/old.db";
  // Writes the tables by hand without added_at and without any estimate column. No command of the
  // tool may touch this file earlier, or it would no longer be in the old form.
  run_sql(db,
          "CREATE TABLE units (name TEXT PRIMARY KEY, chain TEXT, seq INTEGER, closes TEXT, file TEXT, start_state "
          "TEXT, start_path TEXT, sectors INTEGER, state TEXT NOT NULL, error_mask INTEGER, wu_id TEXT, batch_id TEXT);"
          "CREATE TABLE results (id INTEGER PRIMARY KEY, unit TEXT NOT NULL, result_id TEXT NOT NULL, host TEXT NOT "
          "NULL, digest TEXT NOT NULL, file TEXT, runtime REAL, well_formed INTEGER NOT NULL, problem TEXT, state "
          "TEXT, path TEXT, p_cnt INTEGER, workpoint INTEGER, primepoint INTEGER, checksum INTEGER, sec_num INTEGER, "
          "mark TEXT, UNIQUE (unit, result_id, digest));"
          "CREATE TABLE findings (id INTEGER PRIMARY KEY, unit TEXT NOT NULL, result_id TEXT NOT NULL, host TEXT NOT "
          "NULL, file TEXT, line TEXT NOT NULL, UNIQUE (unit, result_id, host, line));"
          "INSERT INTO units (name, state) VALUES ('old_0', 'done');"
          "INSERT INTO results (unit, result_id, host, digest, runtime, well_formed, p_cnt, sec_num) "
          "VALUES ('old_0', '1', '5', 'd', 3.5, 1, 42, 0);");
  // This status call is what makes the tool open the ledger and add the column, so it has to come
  // before the queries on added_at. The 42 is the old result's p_cnt.
  EXPECT_EQ(status_csv(db)["tested"], "42");
  EXPECT_EQ(sql_value(db, "SELECT COUNT(*) FROM pragma_table_info('results') WHERE name = 'added_at'"), "1");
  EXPECT_EQ(sql_value(db, "SELECT added_at FROM results WHERE unit = 'old_0'"), "NULL");
  // One clock reading before the add and one after it bracket the stored time, so the check holds
  // however long the command takes.
  const long long before = static_cast<long long>(time(nullptr));
  ASSERT_EQ(
      run_command({GRID, "ledger", "--db", db, "add", "--result-id", "2", "--planned-elsewhere", "new_0", one.result})
          .status,
      0);
  const long long added = std::stoll(sql_value(db, "SELECT added_at FROM results WHERE unit = 'new_0'"));
  EXPECT_GE(added, before);
  EXPECT_LE(added, static_cast<long long>(time(nullptr)));
  const std::string out = make_work_dir() + "/page";
  ASSERT_EQ(report(db, out).status, 0);
  // Only old_0 is counted as untimed; new_0 was added after the column existed and has its time.
  EXPECT_NE(slurp(out + "/index.html").find("1 results were recorded before the ledger kept the time"),
            std::string::npos);
}

// --- the page's own pieces ---------------------------------------------------

TEST(PageText, EscapesAndRepairsText) {
  // HTML escaping changes the five markup characters and leaves backslashes, line feeds and
  // control characters alone, while JSON escaping does the reverse, apart from the double quote,
  // which both escape. Broken UTF-8 is repaired the same way in both, and valid sequences pass
  // unchanged.
  const struct {
    std::string in, html, json;
  } cases[] = {
      {"plain", "plain", "\"plain\""},
      {"<a href='x'>&\"", "&lt;a href=&#39;x&#39;&gt;&amp;&quot;", "\"<a href='x'>&\\\"\""},
      {"back\\slash\nline\x01", "back\\slash\nline\x01", "\"back\\\\slash\\u000aline\\u0001\""},
      {"caf\xC3\xA9", "caf\xC3\xA9", "\"caf\xC3\xA9\""},
      // An overlong slash, a surrogate and a cut sequence: each byte becomes U+FFFD.
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"x\xE2\x82", "x\xEF\xBF\xBD\xEF\xBF\xBD", "\"x\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(html_text(c.in), c.html) << c.in;
    EXPECT_EQ(json_string(c.in), c.json) << c.in;
  }
}

TEST(PageText, PathsAreShownAsProducts) {
  // In each slot the second number is the exponent and the third the prime: "2 2 3" is 3^2. An
  // exponent of 1 is not written, the first number is not shown, and text that does not parse
  // comes back as it was.
  const std::pair<std::string, std::string> cases[] = {
      {"", "the start of the walk"},
      {"2 2 3", "3^2"},
      {"2 2 3/3 1 5/5 3 11", "3^2 · 5 · 11^3"},
      {"not a path", "not a path"},
  };
  for (const auto &c : cases) EXPECT_EQ(prefix_product(c.first), c.second) << c.first;
}

// Host owners are named as the project's own pages name them: only a
// volunteer who chose to show their hosts (BOINC's show_hosts) by name.
TEST(ProjectHosts, OwnersWhoDoNotShowTheirHostsAreAnonymous) {
  const std::string dir = make_work_dir();
  // The database client: the invalid results of host 2, and the hosts with
  // their owners' names (and show_hosts, when asked for).
  spit(dir + "/mariadb",
       "#!/bin/sh\ncase \"$*\" in\n  *validate_state*) printf '2\\t4\\n' ;;\n"
       "  *show_hosts*) printf '1\\tAlice\\t1\\n2\\tBob\\t0\\n' ;;\n"
       "  *) printf '1\\tAlice\\n2\\tBob\\n' ;;\nesac\n");
  chmod((dir + "/mariadb").c_str(), 0755);
  const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  setenv("PATH", (dir + ":" + path).c_str(), 1);
  std::map<std::string, ProjectHost> hosts;
  std::string error;
  const bool read = read_project_hosts(dir + "/db.cnf", {"1", "2"}, hosts, error);
  setenv("PATH", path.c_str(), 1);
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(hosts["1"].name, "Alice");
  EXPECT_EQ(hosts["2"].name, "Anonymous");
  EXPECT_EQ(hosts["2"].invalid, 4);
}

TEST(PageText, DatabaseClientRowsAreUnescaped) {
  // Real tabs separate columns, and a backslash followed by t stands for a tab inside a value, so
  // a row must be split before it is unescaped. A trailing tab gives an empty last field, and
  // empty output gives no rows at all.
  const std::vector<std::vector<std::string>> rows = batch_rows("1\thost\\tname\n22\tx\\\\y\\nz\n3\t\n");
  const std::vector<std::vector<std::string>> expected = {{"1", "host\tname"}, {"22", "x\\y\nz"}, {"3", ""}};
  EXPECT_EQ(rows, expected);
  EXPECT_TRUE(batch_rows("").empty());
}

// The parameters are in a different order from the fields: seq, sectors and added_at are all long
// long, so a swap would still compile. An added_at of 0 means that no time was recorded, and an
// estimate of 0 that there is none.
UnitOutcome outcome(const std::string &chain, long long seq, double cpu, long long added_at, long long sectors = 2,
                    double estimate = 0, const std::string &host = "1") {
  return UnitOutcome{chain + "_" + std::to_string(seq), chain, host, seq, sectors, cpu, added_at, estimate};
}

TEST(PageFigures, ThroughputPeriodsFitTheCampaignsLife) {
  constexpr long long T0 = 1700000000, DAY = 86400;
  const struct {
    long long life, period;
  } cases[] = {
      {30, 60},
      {3 * 3600, 300},
      {400 * DAY, 7 * DAY},
      {20 * 365 * DAY, 62 * DAY},
  };
  for (const auto &c : cases) {
    // The third outcome has no recorded time, so it counts as untimed and adds nothing to the
    // periods: 2 results, 2 + 2 sectors and 10 + 20 CPU seconds remain.
    const std::vector<UnitOutcome> outcomes = {outcome("a", 0, 10, T0), outcome("a", 1, 20, T0 + c.life),
                                               outcome("a", 2, 5, 0)};
    const Throughput t = throughput_of(outcomes, T0 + c.life);
    EXPECT_EQ(t.bin_seconds, c.period) << c.life;
    ASSERT_FALSE(t.bins.empty());
    // The first period may begin before the first result, which can take one period more than the
    // maximum.
    EXPECT_LE(t.bins.size(), MAX_THROUGHPUT_BINS + 1) << c.life;
    EXPECT_LE(t.bins.front().start, T0);
    // The end of a period is exclusive, so a result added exactly at the page's time must still
    // fall inside the last one.
    EXPECT_GT(t.bins.back().start + t.bin_seconds, T0 + c.life);
    long long results = 0, sectors = 0;
    double cpu = 0;
    for (size_t k = 0; k < t.bins.size(); ++k) {
      if (k > 0) {
        EXPECT_EQ(t.bins[k].start, t.bins[k - 1].start + t.bin_seconds) << "a hole in the periods";
      }
      results += t.bins[k].results, sectors += t.bins[k].sectors, cpu += t.bins[k].cpu_seconds;
    }
    EXPECT_EQ(results, 2);
    EXPECT_EQ(sectors, 4);
    EXPECT_DOUBLE_EQ(cpu, 30);
    EXPECT_EQ(t.untimed, 1);
    EXPECT_EQ(t.last_added, T0 + c.life);
  }
  // A campaign that stopped: its periods run on, empty, up to the page's time.
  const Throughput stalled = throughput_of({outcome("a", 0, 10, T0)}, T0 + 3600);
  EXPECT_EQ(stalled.bins.back().results, 0);
  EXPECT_GT(stalled.bins.back().start + stalled.bin_seconds, T0 + 3600);
  // With untimed results alone there is no start to count periods from, so there are none.
  EXPECT_TRUE(throughput_of({outcome("a", 0, 10, 0)}, T0).bins.empty());
}

TEST(PageFigures, CostStretchesCoverEachChainInOrder) {
  std::vector<UnitOutcome> outcomes;
  for (long long k = 44; k >= 0; --k)
    outcomes.push_back(outcome("b", k, 1 + static_cast<double>(k), 1, 2, k < 3 ? 2 : 0));
  outcomes.push_back(outcome("a", 0, 7, 1));
  outcomes.push_back(outcome("a", 1, 0, 1));     // no measured time: left out
  outcomes.push_back(outcome("gap", -1, 9, 1));  // no place in a chain: left out
  const std::vector<CostStretch> s = cost_stretches(outcomes, 20);
  ASSERT_EQ(s.size(), 1u + 15u);
  EXPECT_EQ(s[0].chain, "a");
  EXPECT_EQ(s[0].timed, 1);
  long long next = 0, timed = 0;
  for (size_t k = 1; k < s.size(); ++k) {
    EXPECT_EQ(s[k].chain, "b");
    EXPECT_EQ(s[k].first_seq, next);
    next = s[k].last_seq + 1;
    timed += s[k].timed;
  }
  EXPECT_EQ(next, 45);
  EXPECT_EQ(timed, 45);
  // Units 0, 1, 2 take 1, 2, 3 CPU seconds; their estimates are 2 each.
  EXPECT_DOUBLE_EQ(s[1].mean, 2);
  EXPECT_DOUBLE_EQ(s[1].min, 1);
  EXPECT_DOUBLE_EQ(s[1].max, 3);
  EXPECT_EQ(s[1].estimated, 3);
  EXPECT_DOUBLE_EQ(s[1].mean_estimate, 2);
  EXPECT_EQ(s[2].estimated, 0);
}

// A unit's chain is its run and those of the units closing its gaps: its
// CPU against the unit's estimate, scaled by the median over the walked
// units estimated at a second or more; the open chains, longest first.
TEST(PageFigures, ChainsOfRunsAtTheWorkCap) {
  std::vector<LedgerUnit> units;
  std::vector<UnitOutcome> outcomes;
  // name, closes, estimate; CPU of its outcome (below 0: none)
  const struct {
    const char *name, *closes;
    double est, cpu;
  } rows[] = {
      {"a_0", "", 10, 5},   {"a_1", "", 10, 5},          {"a_2", "", 10, 5},         {"a_3", "", 10, 5},
      {"a_4", "", 10, 5},   {"a_5", "", 10, 8},          {"a_5-gap1", "a_5", 4, 12},  // 20 of 10: over 3x
      {"a_6", "", 2, 4},    {"a_6-gap1", "a_6", 2, 4},   {"a_6-gap2", "a_6", 2, 4},   // 12 of 2: over 10x
      {"a_7", "", 0.5, 50},                                                           // below a second: no ratio
      {"a_8", "", 10, 0},                                                             // no CPU time known: no ratio
      {"a_9", "", 10, 3},   {"a_9-gap1", "a_9", 10, -1},                              // open, its closer planned
      {"a_10", "", 10, -1},                                                           // open (failed), no closer yet
  };
  long long seq = 0;
  for (const auto &r : rows) {
    LedgerUnit u;
    u.name = r.name;
    u.chain = "a";
    u.closes = r.closes;
    u.seq = *r.closes ? -1 : seq++;
    u.est_cpu_s = r.est;
    u.state = r.cpu >= 0 ? "done" : "planned";
    units.push_back(u);
    if (r.cpu >= 0) outcomes.push_back(UnitOutcome{r.name, "a", "1", u.seq, 1, r.cpu, 1, r.est});
  }
  std::vector<Ledger::Gap> gaps(2);
  gaps[0].unit = "a_9", gaps[0].closer = "a_9-gap1";
  gaps[1].unit = "a_10";
  const ChainFigures f = chain_figures(units, outcomes, gaps);
  EXPECT_EQ(f.units, 7);
  EXPECT_DOUBLE_EQ(f.median, 0.5);
  EXPECT_EQ(f.over_3, 2);
  EXPECT_EQ(f.over_10, 1);
  EXPECT_EQ(f.longest, 3);
  EXPECT_EQ(f.longest_unit, "a_6");
  EXPECT_DOUBLE_EQ(f.cpu_s, 5 * 5 + 8 + 12 + 3 * 4 + 50 + 0 + 3);
  EXPECT_DOUBLE_EQ(f.gap_cpu_s, 12 + 4 + 4);
  ASSERT_EQ(f.open.size(), 2u);
  EXPECT_EQ(f.open[0].unit, "a_9");
  EXPECT_EQ(f.open[0].closer, "a_9-gap1");
  EXPECT_EQ(f.open[0].runs, 1);
  EXPECT_EQ(f.open[1].unit, "a_10");
  EXPECT_EQ(f.open[1].runs, 0);
}

TEST(PageFigures, HostsJoinTheLedgerAndTheProjectDatabase) {
  // Host 7 has two results, which must merge into one row: 2 + 3 sectors and 10 + 20 CPU seconds.
  const std::vector<UnitOutcome> outcomes = {outcome("a", 0, 10, 1, 2, 0, "7"), outcome("a", 1, 20, 1, 3, 0, "7"),
                                             outcome("a", 2, 5, 1, 1, 0, "8")};
  FindingRecord finding;
  finding.host = "9";
  const std::vector<FindingRecord> findings = {finding};
  const std::map<std::string, long long> malformed = {{"8", 2}};
  std::map<std::string, ProjectHost> project;
  project["7"].name = "alice";
  project["11"].name = "mallory";
  // Host 11 has no result and no finding in the ledger; its invalid results alone earn it a row.
  project["11"].invalid = 4;
  project["12"].name = "bob";  // in the database only, nothing invalid: not listed
  const std::vector<HostRow> rows = host_rows(outcomes, findings, malformed, project);
  // The four hosts are 7 and 8 from the results, 9 from its finding and 11 from the project
  // database.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].host, "7");
  EXPECT_EQ(rows[0].name, "alice");
  EXPECT_EQ(rows[0].results, 2);
  EXPECT_EQ(rows[0].sectors, 5);
  EXPECT_DOUBLE_EQ(rows[0].cpu_seconds, 30);
  EXPECT_EQ(rows[1].host, "8");
  EXPECT_EQ(rows[1].malformed, 2);
  // The first two rows are checked by position, but the order of hosts 9 and 11 is left open, so
  // these are looked up by name.
  std::map<std::string, HostRow> by_host;
  for (const HostRow &r : rows) by_host[r.host] = r;
  EXPECT_EQ(by_host["9"].findings, 1);
  EXPECT_EQ(by_host["11"].invalid, 4);
  EXPECT_EQ(by_host["11"].name, "mallory");
  // Uses count because [] would insert an empty row for the host that must be absent.
  EXPECT_EQ(by_host.count("12"), 0u);
}

}  // namespace
