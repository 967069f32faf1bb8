// The native 128-bit walk against the big-integer walk: the same work units,
// resumed paths, abundance bounds, sector stops and checkpoints must give
// byte-identical result and checkpoint files and findings, and show their
// hooks the same current prefix.
#include "support/fixture.h"

#include <functional>
#include <string>
#include <vector>

#include <gmp.h>

#include "app/entry_policy.h"
#include "app/final_report.h"
#include "app/startup.h"
#include "base/prime_power.h"
#include "base/wide_int.h"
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

std::string unit(const std::string &upper, const std::string &lower, const std::string &abundance_bound, unsigned slots,
                 const std::string &counters, const std::string &sectors, const std::string &slot_lines = "") {
  return upper + "\n" + lower + "\n" + abundance_bound + "\n" + std::to_string(slots) + "\n" + counters + sectors +
         "\n" + slot_lines;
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

// What hooks see is current. The walk's products, divisor sums, rooms and
// factor bounds are its own, so a hook can read only the state: the path,
// the following primes and the counters. At every entry and every test the
// hooks here read the prefix from the state and check it against the walk's
// own account of the candidate: a test's n must be the product of the prime
// powers of slots 1..slotptr and its abundance must come from their divisor
// sums; every slot's following prime must be the next prime. The native walk
// must show the hooks the same sequence as the walk in big integers.
namespace seen {
std::vector<std::string> events;
int stale = 0;  // reads that disagreed with the walk

std::string prefix_of(const SearchState &s, uint32_t last) {
  std::string text;
  for (uint32_t i = 1; i <= last; ++i)
    text += std::to_string(s.prime[i]) + "^" + std::to_string(s.exponent[i]) + (i < last ? "*" : "");
  return text;
}

// Each slot's following prime, as a prime search finds it.
void check_following_primes(const SearchState &s, uint32_t last) {
  mpz_t q;
  mpz_init(q);
  for (uint32_t i = 1; i <= last; ++i) {
    u64_to_mpz(q, s.prime[i]);
    mpz_nextprime(q, q);
    if (mpz_cmp_u64(q, s.next_prime[i]) != 0) ++stale;
  }
  mpz_clear(q);
}

// `context` is the number of events after which the walk stops.
WalkStep at_entry(SearchState &s, bool sector_start, void *context) {
  check_following_primes(s, s.slotptr - 1);
  events.push_back("entry " + prefix_of(s, s.slotptr - 1) + (sector_start ? " sector" : ""));
  return events.size() < *static_cast<size_t *>(context) ? WalkStep::Go : WalkStep::Stop;
}

void test(SearchState &s, U128 n, U128 abundance) {
  mpz_t product, sigma, power, part, want;
  mpz_inits(product, sigma, power, part, want, nullptr);
  mpz_set_ui(product, 1);
  mpz_set_ui(sigma, 1);
  for (uint32_t i = 1; i <= s.slotptr; ++i) {
    prime_power(power, part, s.prime[i], s.exponent[i]);
    mpz_mul(product, product, power);
    mpz_mul(sigma, sigma, part);
  }
  u128_to_mpz(want, n);
  if (mpz_cmp(product, want) != 0) ++stale;
  mpz_submul_ui(sigma, product, 2);
  u128_to_mpz(want, abundance);
  if (mpz_cmp(sigma, want) != 0) ++stale;
  mpz_clears(product, sigma, power, part, want, nullptr);
  check_following_primes(s, s.slotptr);
  events.push_back("test " + prefix_of(s, s.slotptr));
}
}  // namespace seen

TEST_F(NativeWalk, HooksReadTheCurrentPrefix) {
  const std::string fresh = "0\n0\n0\n0\n";
  const std::string cases[] = {
      unit("10000000", "0", "100000000000000", 1, fresh, "1000"),
      // slot jumps under small abundance bounds
      unit("100000000", "0", "10", 1, fresh, "1000"),
      // from a restored path, through sector starts, for the first 20,000 events
      unit("1000000000000", "0", "100000000000000", 4, fresh, "3", "1 1 3\n2 1 5\n3 1 7\n"),
  };
  size_t most_events = 20000;
  const WalkHooks hooks{seen::at_entry, &most_events, seen::test};
  int case_number = 0;
  for (const std::string &c : cases) {
    SCOPED_TRACE(c);
    ++case_number;
    std::vector<std::string> by_walk[2];
    for (int big = 0; big < 2; ++big) {
      CaseDir dir((big ? "big " : "native ") + std::to_string(case_number));
      write_file("inp.txt", c);
      start_up(S);
      seen::events.clear();
      seen::stale = 0;
      (big ? walk_in_big_integers : ::walk)(S, hooks);
      EXPECT_EQ(seen::stale, 0);
      by_walk[big] = seen::events;
    }
    EXPECT_GT(by_walk[0].size(), 100u);
    EXPECT_EQ(by_walk[0], by_walk[1]);
  }
}

}  // namespace
