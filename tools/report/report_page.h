// The campaign page itself: one HTML document with its tables and numbers
// as text (it holds no script at all) and the plots as images beside it.
#pragma once

#include <string>
#include <vector>

#include "tools/ledger/ledger.h"
#include "tools/report/gap_chains.h"
#include "tools/report/report_figures.h"
#include "tools/report/report_plots.h"

struct CampaignPage {
  long long made_at = 0;  // Unix time
  std::string ledger;     // the ledger's path as given
  LedgerStatus status;
  Throughput throughput;
  std::vector<CostStretch> cost;
  ChainFigures chains;     // runs of units stopped at the work cap, and the chains still open
  bool estimates = false;  // some units carry the plan's estimate
  std::vector<FindingRecord> findings;
  std::vector<HostRow> hosts;
  bool project_hosts = false;  // host names and invalid results come from the project's database
  std::string images_dir;      // the images' directory, relative to the page
  PlotImages images;
  std::vector<std::string> problems;  // what could not be read or drawn, shown at the top
};

// Hosts listed by name; the rest are summed in one line.
constexpr size_t MAX_HOST_ROWS = 50;
// Open chains listed, the longest first, each with the rounds it is
// expected to need; the rest are counted.
constexpr size_t MAX_OPEN_CHAIN_ROWS = 10;

std::string render_page(const CampaignPage &page);

// A unit's start path ("position exponent prime" slots joined by "/") as
// the product it stands for, e.g. "3^2 · 5 · 7".
std::string prefix_product(const std::string &path);
