// Whole work units against the results of the plain build: the one that
// generates every candidate's divisors, sorts them and searches the list
// step by step, with no prefix lists, no native walk and no divisor view
// (commit e1653ef). Every counter of the result must come out the same,
// byte for byte, as the server compares them. scripts/reference-results.sh
// regenerates the results from a named commit, or checks them against it.
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "support/process.h"

namespace {

struct ReferenceUnit {
  const char *name;
  const char *input;
  const char *result;  // written by the plain build
};

const ReferenceUnit UNITS[] = {
    {"WholeWalkTo10e9",  // the whole walk below 10^9
     "1000000000\n0\n100000000000000\n1\n0\n0\n0\n0\n4000000000\n",
     "1000000000\n0\n100000000000000\n1\n50082\n5400503\n286958\n314765\n4000000001\nt\n"},
    {"WindowAbove5e9WithAbundanceBound10e6",  // lowerbound 5*10^9 to 10^10, abundances up to 10^6
     "10000000000\n5000000000\n1000000\n1\n0\n0\n0\n0\n4000000000\n",
     "10000000000\n5000000000\n1000000\n1\n4422\n343251\n764303\n27468\n4000000001\nt\n"},
    {"AbundanceBoundZero",  // abundance bound 0: only perfect numbers would be tested
     "1000000000\n0\n0\n1\n0\n0\n0\n0\n4000000000\n", "1000000000\n0\n0\n1\n0\n0\n229904\n0\n4000000001\nt\n"},
    {"FiveSectorCountdownTo3e9",  // a countdown of 5 that the walk below 3*10^9 does not use up
     "3000000000\n0\n100000000000000\n1\n0\n0\n0\n0\n5\n",
     "3000000000\n0\n100000000000000\n1\n104145\n13199119\n509248\n679174\n6\nt\n"},
    {"ResumedAt3Cubed5",  // a unit that starts inside the walk, at 3^3 * 5
     "10000000000\n0\n100000000000000\n3\n0\n0\n0\n0\n4000000000\n1 3 3\n2 1 5\n",
     "10000000000\n0\n100000000000000\n1\n79146\n13134044\n481799\n528583\n4000000001\nt\n"},
    {"ThreeSectorsTo10e13",  // stops when its 3 sectors are used up, slots and all
     "10000000000000\n0\n1000000\n1\n0\n0\n0\n0\n3\n",
     "10000000000000\n0\n1000000\n4\n24152\n1498420\n751556\n155877\n0\n1 1 3\n2 1 5\n3 4 7\nc\n"},
    {"PrimesBeyondTheTableTo10e21",  // the last slot runs from the last table prime through 2.28 million more
     "1000000000000000000000\n0\n100000000000000\n8\n0\n0\n0\n0\n1\n1 1 3\n2 1 5\n3 1 7\n4 1 11\n76 1 389\n3242 1 "
     "29959\n4999999 1 86028121\n",
     "1000000000000000000000\n0\n100000000000000\n7\n2281467\n181161481\n18801813\n26635941\n0\n1 1 3\n2 1 5\n3 1 "
     "7\n4 1 11\n76 1 389\n3243 1 29983\nc\n"},
};

void PrintTo(const ReferenceUnit &u, std::ostream *os) { *os << u.name; }

class ReferenceResults : public ::testing::TestWithParam<ReferenceUnit> {};

TEST_P(ReferenceResults, MatchThePlainBuild) {
  const std::string dir = make_work_dir();
  spit(dir + "/inp.txt", GetParam().input);
  const ProcessResult r = run_in_dir(ABUNDIA_BIN, dir);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(slurp(dir + "/result.txt"), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(Units, ReferenceResults, ::testing::ValuesIn(UNITS),
                         [](const ::testing::TestParamInfo<ReferenceUnit> &info) {
                           return std::string(info.param.name);
                         });

}  // namespace
