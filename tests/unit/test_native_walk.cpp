// The native 128-bit walk against the big-integer walk: the same work units,
// resumed paths, abundance bounds, sector stops and checkpoints must give
// byte-identical result and checkpoint files and findings.
#include "support/fixture.h"

#include <functional>

#include "app/final_report.h"
#include "app/startup.h"
#include "search/entry_policy.h"
#include "search/walk.h"
#include "state/search_state.h"

namespace {

struct Outcome {
  int status;
  std::string result;
  std::string last_checkpoint;
  int checkpoints;
};

// Runs the entry sequence with the given walk, checkpointing at every
// question and keeping the last checkpoint written.
Outcome run_with(const std::string &unit, const std::function<WalkStep(SearchState &, const WalkHooks &)> &walk) {
  write_file("inp.txt", unit);
  std::remove("ckpt.txt");
  std::remove("result.txt");
  client_double::reset();
  client_double::time_to_checkpoint = [] { return 1; };
  prepare_state();
  Outcome o{-1000, "", "", 0};
  o.status = finish_status_of([&] {
    ProgressReporter progress;
    start_up(S);
    walk(S, worker_hooks(progress));
    end_output(S);
  });
  if (o.status == NOT_FINISHED) o.status = 0;
  o.result = read_file("result.txt");
  o.last_checkpoint = file_exists("ckpt.txt") ? read_file("ckpt.txt") : "";
  o.checkpoints = client_double::checkpoints_completed;
  return o;
}

std::string unit(const std::string &upper, const std::string &lower, const std::string &excess, unsigned slots,
                 const std::string &counters, const std::string &sectors, const std::string &slot_lines = "") {
  return upper + "\n" + lower + "\n" + excess + "\n" + std::to_string(slots) + "\n" + counters + sectors + "\n" +
         slot_lines;
}

class NativeWalk : public AbundiaTest {};

TEST_F(NativeWalk, MatchesTheBigIntegerWalk) {
  const std::string fresh = "0\n0\n0\n0\n";
  // primepoint just below a multiple of 400,000,000, so that checkpoints are asked for
  const std::string asking = "0\n0\n399999990\n0\n";
  // and workpoint just below the cap, so that large units stop after a little work
  const std::string capped = "0\n39999000000\n399999990\n0\n";
  const std::string cases[] = {
      unit("1000", "0", "100000000000000", 1, fresh, "5"),
      unit("10000", "0", "100000000000000", 1, fresh, "5"),
      unit("2000000", "0", "10", 1, fresh, "5"),
      unit("30000000", "0", "100000000000000", 1, fresh, "5"),
      unit("30000000", "1000000", "5000", 1, fresh, "5"),
      unit("30000000", "-7", "0", 1, fresh, "5"),
      unit("100000000", "0", "1", 1, asking, "5"),
      unit("1000000000000", "0", "100000000000000", 3, asking, "5", "1 3 3\n2 1 5\n"),
      unit("480000000003", "0", "100000000000000", 1, asking, "0"),
      unit("1000000000000000", "0", "100000000000000", 1, capped, "3"),
      unit("1000000000000000", "0", "1000", 1, capped, "2"),
      unit("100000000000000000000", "0", "100000000000000", 4, capped, "1", "1 1 3\n2 1 5\n3 1 7\n"),
      // slot jumps beyond the prime table
      unit("100000000000000000000", "0", "10", 4, capped, "2", "1 1 3\n2 1 5\n3 1 7\n"),
  };
  for (const std::string &c : cases) {
    SCOPED_TRACE(c);
    const Outcome big = run_with(c, walk_in_big_integers);
    const Outcome native = run_with(c, ::walk);
    EXPECT_EQ(native.status, big.status);
    EXPECT_EQ(native.result, big.result);
    EXPECT_EQ(native.last_checkpoint, big.last_checkpoint);
    EXPECT_EQ(native.checkpoints, big.checkpoints);
    EXPECT_FALSE(big.result.empty());
  }
}

// Units above 2^100 stay in big integers: the native shadows would not hold
// their products. A restored deep path keeps the walk short.
TEST_F(NativeWalk, LargeUpperBoundsWalkInBigIntegers) {
  // 3*5*7*11 is deficient by 6: its extensions by primes up to 383 are
  // abundant and tested; the work cap ends the walk soon after.
  const std::string c = unit("2535301200456458802993406410752", "0", "100000000000000", 5, "0\n39999900000\n0\n0\n",
                             "1", "1 1 3\n2 1 5\n3 1 7\n4 1 11\n");
  const Outcome big = run_with(c, walk_in_big_integers);
  const Outcome dispatched = run_with(c, ::walk);
  EXPECT_EQ(big.status, 0);
  EXPECT_NE(big.result.find("\n1 1 3\n2 1 5\n3 1 7\n4 1 11\n"), std::string::npos) << big.result;
  EXPECT_EQ(dispatched.result, big.result);
}

}  // namespace
