// End-to-end worked examples of the walk, run in process: exact counters
// and result files for small work units.
#include "support/fixture.h"

#include "state/search_state.h"

namespace {

class WorkedExamples : public AbundiaTest {};

TEST_F(WorkedExamples, UpperBound1000GivesTheTenResultLines) {
  write_file("inp.txt", "1000\n0\n100000000000000\n1\n0\n0\n0\n0\n5\n");
  EXPECT_EQ(run_entry_sequence(), 0);
  EXPECT_EQ(read_file("result.txt"), "1000\n0\n100000000000000\n1\n1\n9\n146\n2\n6\nt\n");
}

}  // namespace
