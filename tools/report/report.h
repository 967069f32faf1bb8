// `abundia-grid report`: the campaign page, made from the ledger (and the
// project's database for host names and invalid results) and published
// into a directory of the project's web site so that a visitor never sees
// half of it.
#pragma once

#include <string>

struct ReportRequest {
  std::string out_dir;     // the page's directory: index.html, status.json, the images' directory
  std::string ledger;      // the ledger's path, shown on the page
  std::string project_db;  // a database client defaults file; empty: no project database
};

class Ledger;

struct ReportOutcome {
  bool published = false;  // the new page is in place
  std::string problem;     // what went wrong; when published, what the page lacks (a plot, the host names)
};

ReportOutcome write_report(const ReportRequest &request, Ledger &ledger);
