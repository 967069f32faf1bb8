// A ledger written before findings were verified gets the verifications'
// table when it is opened, keeps every row it had, and its findings are
// then verified like any others.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tools/campaign/finding_verification.h"
#include "tools/campaign/gap_units.h"
#include "tools/ledger/ledger.h"
#include "tools/report/ledger_csv.h"

namespace {

// The ledger's tables before verification came, as such files hold them.
const char *const EARLIER_SCHEMA = R"(
CREATE TABLE units (name TEXT PRIMARY KEY, chain TEXT, seq INTEGER, closes TEXT, file TEXT, start_state TEXT,
  start_path TEXT, sectors INTEGER, state TEXT NOT NULL, error_mask INTEGER, wu_id TEXT, batch_id TEXT);
CREATE INDEX units_chain ON units(chain, seq);
CREATE INDEX units_closes ON units(closes);
CREATE TABLE results (id INTEGER PRIMARY KEY, unit TEXT NOT NULL, result_id TEXT NOT NULL, host TEXT NOT NULL,
  digest TEXT NOT NULL, file TEXT, runtime REAL, well_formed INTEGER NOT NULL, problem TEXT, state TEXT, path TEXT,
  p_cnt INTEGER, workpoint INTEGER, primepoint INTEGER, checksum INTEGER, sec_num INTEGER, mark TEXT,
  UNIQUE (unit, result_id, digest));
CREATE TABLE findings (id INTEGER PRIMARY KEY, unit TEXT NOT NULL, result_id TEXT NOT NULL, host TEXT NOT NULL,
  file TEXT, line TEXT NOT NULL, UNIQUE (unit, result_id, host, line));
INSERT INTO units (name, state) VALUES ('u1', 'done');
INSERT INTO findings (unit, result_id, host, file, line) VALUES ('u1', '17', 'host-a', 'r', '945 is WEIRD ODD!!!');
INSERT INTO findings (unit, result_id, host, file, line) VALUES ('u1', '18', 'host-b', 'r', '3465: too many divisors');
)";

// Runs one report writer on an in-memory stream and returns the text it produced. A writer that
// returns false fails the test with its error, but the text written so far still comes back.
std::string report(const std::function<bool(FILE *, std::string &)> &write) {
  char *text = nullptr;
  size_t size = 0;
  FILE *out = open_memstream(&text, &size);
  std::string error;
  EXPECT_TRUE(write(out, error)) << error;
  // The stream sets text and size reliably only on a flush or close, so the copy has to come after
  // this. The buffer outlives the stream and is the caller's to free.
  std::fclose(out);
  const std::string s(text, size);
  std::free(text);
  return s;
}

TEST(LedgerMigration, AnEarlierLedgerGainsVerifications) {
  // A writable array, since mkdtemp replaces the XXXXXX in place.
  char dir[] = "/tmp/abundia-migration-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/ledger.db";
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, EARLIER_SCHEMA, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  // Closed before the ledger opens the same path, so it meets a finished file from an earlier
  // time, rows included.
  sqlite3_close(db);

  Ledger ledger;
  std::string error;
  ASSERT_TRUE(ledger.open(path, error)) << error;
  // Opening alone must keep both rows and verify nothing: the verdict reads unverified and the
  // three fields after it are empty.
  EXPECT_EQ(report([&](FILE *f, std::string &e) { return write_findings_csv(ledger, f, e); }),
            "unit,result_id,host,file,line,verdict,certificate,detail,seconds\n"
            "u1,17,host-a,r,945 is WEIRD ODD!!!,unverified,,,\n"
            "u1,18,host-b,r,3465: too many divisors,unverified,,,\n");
  // Unit u1 is marked done, yet the number from its "too many divisors" line must still be listed
  // as untested.
  EXPECT_NE(report([&](FILE *f, std::string &e) { return write_gaps(ledger, f, "", e); }).find("u1,untested,,,,3465"),
            std::string::npos);

  VerifyOptions options;
  FILE *log = std::fopen("/dev/null", "w");
  ASSERT_TRUE(verify_findings(ledger, options, 0, path + ".alert", log, error)) << error;
  std::fclose(log);
  const std::string findings = report([&](FILE *f, std::string &e) { return write_findings_csv(ledger, f, e); });
  // The terms add up to 945, leaving out 15, 7, 5 and 3, which make up the abundance of 30. For
  // 3465 only the verdict is pinned, not the certificate.
  EXPECT_NE(findings.find("945 is WEIRD ODD!!!,semiperfect,315+189+135+105+63+45+35+27+21+9+1,"), std::string::npos)
      << findings;
  EXPECT_NE(findings.find("3465: too many divisors,semiperfect,"), std::string::npos) << findings;
  const std::string status = report([&](FILE *f, std::string &e) { return write_status_csv(ledger, f, e); });
  // The comma is part of the match, so a first field of 10 would not pass.
  EXPECT_EQ(status.substr(status.find('\n') + 1, 2), "1,") << status;
  // The findings' five counts, by their columns' names.
  const auto fields = [](const std::string &line) {
    std::vector<std::string> f;
    // getline yields no field after a trailing comma, so a row ending in an empty field comes out
    // one shorter than its header.
    std::istringstream in(line);
    for (std::string x; std::getline(in, x, ',');) f.push_back(x);
    return f;
  };
  // The values run to the end of the text, so the last one keeps any newline there.
  const std::vector<std::string> names = fields(status.substr(0, status.find('\n'))),
                                 values = fields(status.substr(status.find('\n') + 1));
  std::string counts;
  for (size_t k = 0; k < names.size() && k < values.size(); ++k)
    if (names[k].rfind("findings_", 0) == 0) counts += names[k] + "=" + values[k] + " ";
  // Both findings have moved from unverified to semiperfect; the comparison also fixes the order
  // of the columns.
  EXPECT_EQ(counts,
            "findings_unverified=0 findings_semiperfect=2 findings_weird=0 findings_bogus=0 findings_undecided=0 ")
      << status;
}

}  // namespace
