// The trail's reader: the trail a run writes chains from its unit to its
// result and is read back with each state once; a trail that is cut short,
// reordered, forged, of another unit, oversized or garbage is refused with
// the line at fault, never read.
#include <string>
#include <vector>

#include "support/fixture.h"

#include "state/state_file.h"
#include "state/trail.h"

namespace {

// Feeds read_trail trail texts put together from a few sample lines, along with the parsed states
// of the unit and its result, then checks the points it gives back or the error it reports.
// state_of parses the two state file texts, and with_value changes one number in a line, so that a
// refused trail differs from a good one in a known place. U, P1, P2 and E must agree with
// UNIT_FILE and END_FILE and with each other, so a change to one number means checking the rest.
// The fixture is called Trail too, which is why the tests write ::Trail for the reader's type.
class Trail : public AbundiaTest {};

// The trail of a 10^21 unit of five sectors from the path
// 3*5*7*11*389*30011, as the worker wrote it: two resume points, where the
// divisor work passed 1,000,000,000 and 1,200,000,000.
const std::string UNIT_FILE =
    "1000000000000000000000\n0\n100000000000000\n7\n10596394\n947314943\n27116758\n128959461\n5\n"
    "1 1 3\n2 1 5\n3 1 7\n4 1 11\n76 1 389\n3245 1 30011\n";
// The first three values are the unit's own; the counters are higher, the countdown has run from 5
// to 0 and the path ends at a later prime.
const std::string END_FILE =
    "1000000000000000000000\n0\n100000000000000\n7\n14486148\n1319704453\n31006561\n175373089\n0\n"
    "1 1 3\n2 1 5\n3 1 7\n4 1 11\n76 1 389\n3250 1 30071\n";
// UNIT_FILE's values in the same order on one line, so value 9 is the sector count and value 27
// the last prime of the path.
const std::string U =
    "u 1000000000000000000000 0 100000000000000 7 10596394 947314943 27116758 128959461 5 "
    "1 1 3 2 1 5 3 1 7 4 1 11 76 1 389 3245 1 30011\n";
// A point leaves out the unit's first three values, which shifts the numbering: 2 is the tested
// count, 3 the divisor work, 4 the prime steps, 5 the checksum, 6 the sector countdown, and 7 to
// 24 are the six slots in threes.
const std::string P1 = "p 7 11578099 1040534094 28098479 140740794 4 1 1 3 2 1 5 3 1 7 4 1 11 76 1 389 3246 1 30013\n";
const std::string P2 = "p 7 13294904 1204360653 29815298 161280455 2 1 1 3 2 1 5 3 1 7 4 1 11 76 1 389 3248 1 30047\n";
const std::string E = "e 7 14486148 1319704453 31006561 175373089 0 1 1 3 2 1 5 3 1 7 4 1 11 76 1 389 3250 1 30071\n";

// Returns a value, so it can't use a fatal ASSERT: a text that fails to parse marks the test as
// failed, but the record is still returned and the test runs on.
StateRecord state_of(const std::string &text) {
  StateRecord r;
  std::string error;
  EXPECT_TRUE(read_state(text, StateKind::Input, r, error)) << error;
  return r;
}

// `line` with its `k`-th blank-separated value (the tag is 0) replaced.
std::string with_value(const std::string &line, size_t k, const std::string &value) {
  // `k` must be a value the line has: a failed find gives npos, and adding 1 wraps `from` back to
  // 0. For k = 2 in P1, `from` moves from 0 to 2 to 4, the start of 11578099.
  size_t from = 0;
  for (size_t i = 0; i < k; ++i) from = line.find(' ', from) + 1;
  // The newline counts as an end too, so the last value can be replaced and the line keeps its
  // line end.
  size_t to = line.find_first_of(" \n", from);
  return line.substr(0, from) + value + line.substr(to);
}

TEST_F(Trail, TheWorkersTrailIsReadWithEachStateOnce) {
  const StateRecord unit = state_of(UNIT_FILE), end = state_of(END_FILE);
  struct Case {
    const char *name;
    std::string text;
  };
  // In the second case P2 may follow E because it was already read before it; the next test has a
  // P2 that first appears after E, and that is refused.
  const std::vector<Case> cases{
      {"as written", U + P1 + P2 + E},
      // Restarts: from the unit before any checkpoint, from a checkpoint at
      // the first point, and after the result was written.
      {"written again after restarts", U + P1 + U + P1 + P2 + P1 + P2 + E + P2 + E},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ::Trail trail;
    std::string error;
    ASSERT_TRUE(read_trail(c.text, unit, end, trail, error)) << error;
    // Fatal, because the lines below index both points.
    ASSERT_EQ(trail.points.size(), 2u);
    EXPECT_EQ(trail_line(TrailTag::Point, trail.points[0]), P1);
    EXPECT_EQ(trail_line(TrailTag::Point, trail.points[1]), P2);
    // Checked by member as well, since two fields swapped alike in reading and writing would still
    // give back the same line.
    EXPECT_EQ(trail.points[1].workpoint.total, 1204360653u);
    EXPECT_EQ(trail.points[1].sec_num, 2u);
  }
}

TEST_F(Trail, ATrailThatDoesNotChainFromItsUnitToItsResultIsRefused) {
  const StateRecord unit = state_of(UNIT_FILE), end = state_of(END_FILE);
  const std::string good = U + P1 + P2 + E;
  struct Case {
    const char *name;
    std::string text;
    // Only a part of the message, with the number of the line at fault where the reader gives one.
    std::string error;
  };
  const std::vector<Case> cases{
      {"empty", "", "cut short"},
      {"cut inside its last line", good.substr(0, good.size() - 7), "cut short"},
      {"cut after a point", U + P1 + P2, "no end line"},
      {"only the unit", U, "no end line"},
      {"points swapped", U + P2 + P1 + E, "line 3: its tested count is below"},
      {"the unit left out", P1 + P2 + E, "line 1: not the line of this work unit"},
      {"another unit's sector count", with_value(U, 9, "6") + P1 + P2 + E, "line 1: not the line of this work unit"},
      {"another unit's path", with_value(U, 27, "30029") + P1 + P2 + E, "line 1: not the line of this work unit"},
      {"a second unit line", U + with_value(U, 9, "6") + P1 + P2 + E, "line 2: neither a resume point"},
      // One counter forged so that the order breaks.
      {"checksum above the next point's", U + with_value(P1, 5, "161280456") + P2 + E, "line 3: its checksum"},
      {"countdown below the next point's", U + with_value(P1, 6, "1") + P2 + E, "line 3: its sector countdown"},
      {"prime steps below the unit's", U + with_value(P1, 4, "27116757") + P2 + E, "line 2: its prime step count"},
      {"a point where no period passed", U + P1 + with_value(P2, 3, "1104360653") + E,
       "line 3: no work counter passed its period"},
      {"a point past the cap", U + P1 + with_value(with_value(P2, 3, "40000000001"), 4, "40000000001") + E,
       "line 3: a work counter is past its cap"},
      {"a path before the one before", U + P1 + with_value(with_value(P2, 22, "3245"), 24, "30011") + E,
       "line 3: its path comes before"},
      {"an end that is not the result's", U + P1 + P2 + with_value(E, 2, "14486149"), "line 4: the end is not"},
      {"a point after the end", U + P1 + E + P2, "line 4: a new state after the end"},
      {"a point whose prime is no prime", U + with_value(P1, 24, "30015") + P2 + E, "line 2: not a state"},
      {"a point with a slot line cut", U + "p 7 11578099 1040534094 28098479 140740794 4 1 1 3\n" + P2 + E,
       "line 2: not a state"},
      {"a leading zero", U + with_value(P1, 2, "011578099") + P2 + E, "line 2: not written as the worker"},
      {"two blanks", U + with_value(P1, 2, " 11578099") + P2 + E, "line 2: not written as the worker"},
      {"a value after the path", U + P1.substr(0, P1.size() - 1) + " 1\n" + P2 + E, "line 2: not written as"},
      {"carriage returns", U + P1.substr(0, P1.size() - 1) + "\r\n" + P2 + E, "line 2: not"},
      {"garbage", U + "hello\n" + E, "line 2: neither a resume point"},
      {"a tag alone", U + "p\n" + E, "line 2: neither a resume point"},
      {"bytes of nothing", U + std::string(40, '\0') + "\n" + E, "line 2: neither a resume point"},
      {"a line too long", U + "p " + std::string(TRAIL_LINE_LIMIT, '1') + "\n" + E, "line 2: longer than"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ::Trail trail;
    std::string error;
    EXPECT_FALSE(read_trail(c.text, unit, end, trail, error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

// Start-up adds 1 to a unit's countdown, which stays there until the first
// sector start: the sample unit of 10^11 from the empty path meets none.
TEST_F(Trail, TheCountdownMayStandOneAboveTheUnitsUntilTheFirstSectorStart) {
  // Slot pointer 1 means an empty path, so the text ends after its ninth line.
  const StateRecord unit = state_of("100000000000\n0\n100000000000000\n1\n0\n0\n0\n0\n1000000\n");
  const StateRecord end =
      state_of("100000000000\n0\n100000000000000\n1\n1187787\n225575119\n3461115\n8701565\n1000001\n");
  const std::string u = "u 100000000000 0 100000000000000 1 0 0 0 0 1000000\n";
  // The divisor work, 200000766, is just past 200,000,000, and the countdown of 1000001 is the
  // unit's 1000000 plus the 1 from start-up.
  const std::string p = "p 7 1087027 200000766 2374094 7995521 1000001 1 4 3 3 1 7 5 1 13 8 1 23 16 1 59 19 1 71\n";
  const std::string e = "e 1 1187787 225575119 3461115 8701565 1000001\n";
  ::Trail trail;
  std::string error;
  EXPECT_TRUE(read_trail(u + p + e, unit, end, trail, error)) << error;
  // A trail with no points is valid when the run ends before its first one.
  EXPECT_TRUE(read_trail(u + e, unit, end, trail, error)) << error;
  // 1000002 is two above the unit's countdown, the first value out of range.
  EXPECT_FALSE(read_trail(u + with_value(p, 6, "1000002") + e, unit, end, trail, error));
  EXPECT_NE(error.find("line 2: its sector countdown is more than one above the unit's"), std::string::npos) << error;
}

TEST_F(Trail, ATrailAboveItsLimitIsRefusedBeforeItIsRead) {
  const StateRecord unit = state_of(UNIT_FILE), end = state_of(END_FILE);
  // Filled up with repeats of P2, which the reader accepts as a state it already has, so that size
  // is the only thing that can be wrong. The loop stops when text + E still fits the limit but one
  // more P2 would not.
  std::string text = U + P1 + P2;
  while (text.size() + P2.size() + E.size() <= TRAIL_BYTE_LIMIT) text += P2;
  ::Trail trail;
  std::string error;
  EXPECT_TRUE(read_trail(text + E, unit, end, trail, error)) << error;
  EXPECT_FALSE(read_trail(text + P2 + E, unit, end, trail, error));
  EXPECT_NE(error.find("more than"), std::string::npos) << error;
}

}  // namespace
