// Prints the cost model's counts of work units: what a worker run of each
// walks (candidates tested, their divisors, nodes, sectors), exact or from
// the sampled walk, with the CPU time of the counting itself. The model's
// fit and its checks (bench/cost-model/cost_fit.sh) read this beside measured runs.
//
//   cost_counts [--shift K] UNIT...     (K = 0: exact counts)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "tools/common/result_file.h"
#include "tools/plan/cost_model.h"

int main(int argc, char **argv) {
  unsigned shift = DEFAULT_SAMPLE_SHIFT;
  int k = 1;
  if (k + 1 < argc && std::strcmp(argv[k], "--shift") == 0) {
    shift = static_cast<unsigned>(std::atoi(argv[k + 1]));
    k += 2;
  }
  StretchEstimator estimator(shift);
  std::printf(
      "unit,sectors,tested,divisors,nodes,wide_nodes,prime_steps,scan_steps,counted_sectors,est_cpu_s,count_cpu_s,"
      "effort_tested,effort_nodes,effort_prime_steps,effort_scan_steps,divisors_sd,node_divisors\n");
  for (; k < argc; ++k) {
    StateRecord unit;
    std::string error;
    if (!read_unit(argv[k], unit, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    const std::clock_t before = std::clock();
    const WorkEstimate w = estimator.estimate(unit, unit.sec_num);
    const double spent = static_cast<double>(std::clock() - before) / CLOCKS_PER_SEC;
    const WorkEstimate &e = estimator.effort();
    std::printf("%s,%llu,%.0f,%.0f,%.0f,%.0f,%.0f,%.0f,%.0f,%.4f,%.4f,%.0f,%.0f,%.0f,%.0f,%.0f,%.0f\n", argv[k],
                static_cast<unsigned long long>(unit.sec_num), w.tested, w.divisors, w.nodes, w.wide_nodes,
                w.prime_steps, w.scan_steps, w.sectors, reference_cpu_seconds(w), spent, e.tested, e.nodes,
                e.prime_steps, e.scan_steps, std::sqrt(w.divisors_variance), w.node_divisors);
  }
  return 0;
}
