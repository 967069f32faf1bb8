// The campaign page's plots, drawn by gnuplot as PNG images: throughput per
// day over the campaign's life, and the CPU time of units along the walk
// (with the plan's estimates when the units carry them).
#pragma once

#include <string>
#include <vector>

#include "tools/ledger/ledger.h"
#include "tools/report/report_figures.h"

struct PlotImages {
  std::string throughput, cost;  // file names inside the directory; empty when there was nothing to draw
};

// The plots' series colours. The page uses none of them elsewhere, so
// their pixels in a rendering of the page are the plots' own.
extern const char *const CPU_COLOUR;
extern const char *const SECTORS_COLOUR;
extern const char *const CHAIN_COLOURS[];
extern const size_t CHAIN_COLOUR_COUNT;

// Writes the images into `dir` (which must exist). The data and the script
// go there too and are removed afterwards. False with `error` when gnuplot
// cannot be run or fails.
bool draw_plots(const std::string &dir, const Throughput &throughput, const std::vector<UnitOutcome> &outcomes,
                PlotImages &images, std::string &error);
