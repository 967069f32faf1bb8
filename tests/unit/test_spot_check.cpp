// The spot check: stretches of a trail re-walked from one logged state to
// the next. An honest trail agrees on every stretch; a trail whose states
// the reader cannot fault (a counter forged within the order, a point left
// out, an end forged with its result) disagrees on the stretches that lead
// into or out of the forged state, and on no other.
#include <set>
#include <string>
#include <vector>

#include "support/fixture.h"

#include "state/state_file.h"
#include "state/trail.h"
#include "tools/validate/spot_check.h"

namespace {

class SpotCheck : public AbundiaTest {};

// The trail of a 10^21 unit of five sectors from the path
// 3*5*7*11*389*30011 as the worker wrote it (the reader's test has it too):
// three stretches, the unit to a point at 10^9 divisor work, that point to
// one at 1.2 * 10^9, and that one to the sector stop.
const std::string UNIT_FILE =
    "1000000000000000000000\n0\n100000000000000\n7\n10596394\n947314943\n27116758\n128959461\n5\n"
    "1 1 3\n2 1 5\n3 1 7\n4 1 11\n76 1 389\n3245 1 30011\n";
const std::string END_HEAD = "1000000000000000000000\n0\n100000000000000\n7\n14486148\n";
const std::string END_TAIL = "\n31006561\n175373089\n0\n1 1 3\n2 1 5\n3 1 7\n4 1 11\n76 1 389\n3250 1 30071\n";
const std::string U =
    "u 1000000000000000000000 0 100000000000000 7 10596394 947314943 27116758 128959461 5 "
    "1 1 3 2 1 5 3 1 7 4 1 11 76 1 389 3245 1 30011\n";
const std::string P1 = "p 7 11578099 1040534094 28098479 140740794 4 1 1 3 2 1 5 3 1 7 4 1 11 76 1 389 3246 1 30013\n";
const std::string P2 = "p 7 13294904 1204360653 29815298 161280455 2 1 1 3 2 1 5 3 1 7 4 1 11 76 1 389 3248 1 30047\n";
const std::string E_HEAD = "e 7 14486148 ";
const std::string E_TAIL = " 31006561 175373089 0 1 1 3 2 1 5 3 1 7 4 1 11 76 1 389 3250 1 30071\n";

StateRecord state_of(const std::string &text) {
  StateRecord r;
  std::string error;
  EXPECT_TRUE(read_state(text, StateKind::Input, r, error)) << error;
  return r;
}

TEST_F(SpotCheck, AStretchDisagreesExactlyWhereTheTrailWasForged) {
  const StateRecord unit = state_of(UNIT_FILE);
  struct Case {
    const char *name;
    std::string trail;
    std::string work_at_end;       // the result's (and the end line's) divisor work
    std::set<size_t> disagreeing;  // the stretches that must disagree
  };
  const std::vector<Case> cases{
      {"as written", U + P1 + P2, "1319704453", {}},
      // The checksum of the first point one higher: still in order, so only
      // a re-walk sees it, on both stretches that touch that point.
      {"a counter forged in a point",
       U + "p 7 11578099 1040534094 28098479 140740795 4 1 1 3 2 1 5 3 1 7 4 1 11 76 1 389 3246 1 30013\n" + P2,
       "1319704453",
       {0, 1}},
      // The first point left out: the walk from the unit reaches it, not the second.
      {"a point left out", U + P2, "1319704453", {0}},
      // Result and end line forged alike: the reader cannot tell, the last stretch can.
      {"an end forged with its result", U + P1 + P2, "1319704454", {2}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const StateRecord end = state_of(END_HEAD + c.work_at_end + END_TAIL);
    ::Trail trail;
    std::string error;
    ASSERT_TRUE(read_trail(c.trail + E_HEAD + c.work_at_end + E_TAIL, unit, end, trail, error)) << error;
    std::set<size_t> disagreeing;
    for (size_t k = 0; k < stretch_count(trail); ++k) {
      std::string why;
      if (!recheck_stretch(unit, trail, end, k, why)) {
        disagreeing.insert(k);
        EXPECT_EQ(why.rfind("stretch " + std::to_string(k) + " of ", 0), 0u) << why;
      }
    }
    EXPECT_EQ(disagreeing, c.disagreeing);
    std::string why;
    EXPECT_EQ(spot_check(unit, trail, end, choose_stretches(stretch_count(trail), 1, 7), why), c.disagreeing.empty())
        << why;
  }
}

TEST_F(SpotCheck, TheFirstAndTheLastStretchAreAlwaysChosenAndTheOthersByTheSeed) {
  struct Case {
    size_t stretches, extra;
    size_t chosen;
  };
  for (const Case c : {Case{1, 3, 1}, Case{2, 3, 2}, Case{3, 0, 2}, Case{10, 3, 5}, Case{10, 20, 10}}) {
    SCOPED_TRACE(std::to_string(c.stretches) + " stretches, " + std::to_string(c.extra) + " extra");
    std::set<std::vector<size_t>> draws;
    for (uint64_t seed = 0; seed < 20; ++seed) {
      const std::vector<size_t> chosen = choose_stretches(c.stretches, c.extra, seed);
      EXPECT_EQ(chosen, choose_stretches(c.stretches, c.extra, seed)) << "the same seed, the same stretches";
      ASSERT_EQ(chosen.size(), c.chosen);
      EXPECT_EQ(chosen.front(), 0u);
      EXPECT_EQ(chosen.back(), c.stretches - 1);
      EXPECT_EQ(std::set<size_t>(chosen.begin(), chosen.end()).size(), chosen.size()) << "no stretch twice";
      draws.insert(chosen);
    }
    // With inner stretches to choose from and some left out, seeds differ.
    if (c.extra > 0 && c.stretches > c.chosen) {
      EXPECT_GT(draws.size(), 1u);
    }
  }
}

}  // namespace
