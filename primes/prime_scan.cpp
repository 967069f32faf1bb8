// Scan for the next prime above the table. The scan is asked again and again
// for the successor of the prime it returned last (the slot that holds a
// prime beyond the table advances through consecutive primes), so it keeps a
// few windows of odd numbers sieved by the table's small primes and runs the
// probable-prime test only on their survivors. A window sieved by every prime
// up to the square root of its last number needs no test at all: its
// survivors are the primes. Both give the verdict of the screen, which is
// exact below 2^64 (the probable-prime test has no pseudoprime there), so
// the scan returns and counts the same as testing every odd number.
//
// How large the scanned values get. A slot opened by a jump to the factor
// bound f of the prefix n (room r = floor(upperbound / n)) is opened only when
// r >= f, and f <= 2n / (2n - sigma(n)) <= 2n since n is deficient; so
// f <= min(upperbound / n, 2n) <= sqrt(2 upperbound). A prime b advanced to in
// a slot passes the room test b <= r, and once per period of 16 ordinals the
// reach test: when b > sqrt(r) that test has k = 1 and passes only for
// b (2n - sigma(n)) < 2n, so again b <= min(r, 2n) <= sqrt(2 upperbound); when
// b <= sqrt(r) then b <= sqrt(upperbound). Between two reach tests, and after
// an opening without one (whose prime follows the previous slot's prime p',
// with p' b <= upperbound), at most 15 further primes are taken, and one more
// successor is scanned for each. So every value the walk scans lies within 17
// prime gaps above sqrt(2 upperbound): below 1.6e15 + 17 * 1,600 for every
// upper bound below 2^100, far under 86,028,121^2 = 7.4e15, and a window
// sieved by the table's primes up to its square root would decide alone (it
// does up to 86,028,157^2, the square of the first prime beyond the table).
// That full sieve costs one division per sieving prime (two million of them
// near 10^15), more than the tests it saves when a slot asks only a few
// primes, so windows grow with use and sieve up to a limit that grows with
// them; values restored from a state file, which may reach 2^63, take the
// same path.
#include "primes/prime_scan.h"

#include "base/wide_int.h"
#include "primes/bpsw.h"
#include "primes/bpsw_native.h"
#include "primes/odd_sieve.h"
#include "primes/prime_table.h"

namespace {
// The candidate as a big integer, kept for the process so that a scan does
// not allocate per candidate.
mpz_ptr candidate_holder() {
  static mpz_t holder;
  static bool ready = false;
  if (!ready) {
    mpz_init(holder);
    ready = true;
  }
  return holder;
}

constexpr uint64_t MIN_WINDOW = 256;    // odd numbers in a fresh window
constexpr uint64_t MAX_WINDOW = 32768;  // after doubling on each continuation
constexpr uint64_t LIMIT_PER_ODD = 16;  // sieving limit per odd number of the window
constexpr int WINDOWS = 4;              // slots interleave; each keeps its own window
// Above this the window arithmetic could overflow: the scan tests one by one.
constexpr uint64_t WINDOW_CEILING = UINT64_MAX - 4 * MAX_WINDOW;

struct Window {
  uint64_t base = 0;     // first odd number; 0 when unused
  uint64_t count = 0;    // odd numbers held
  bool decided = false;  // every survivor is prime
  uint64_t last_use = 0;
  uint64_t bits[MAX_WINDOW / 64];

  bool holds(uint64_t c) const { return base != 0 && c >= base && (c - base) / 2 < count; }
  uint64_t end() const { return base + 2 * count; }
};

Window windows[WINDOWS];
uint64_t use_clock = 0;

void fill(Window &w, uint64_t base, uint64_t count) {
  w.base = base;
  w.count = count;
  const uint64_t last = base + 2 * (count - 1);
  uint64_t root = 1;  // floor(sqrt(last)), capped at the last table prime
  for (uint64_t step = uint64_t(1) << 31; step; step >>= 1)
    if ((root + step) <= last / (root + step)) root += step;
  uint64_t limit = LIMIT_PER_ODD * count;
  if (limit < 17) limit = 17;
  w.decided = root <= limit && root <= TABLE_LAST_PRIME;
  if (limit > root) limit = root < 13 ? 13 : root;
  if (limit > TABLE_LAST_PRIME) limit = TABLE_LAST_PRIME;
  sieve_odd_window(base, count, limit, w.bits);
}

// The window to scan from c: the one holding c, else the one that c
// continues (grown), else the least recently used one, refilled at c.
Window &window_for(uint64_t c) {
  Window *lru = &windows[0];
  for (Window &w : windows) {
    if (w.holds(c)) return w;
    if (w.last_use < lru->last_use) lru = &w;
  }
  for (Window &w : windows)
    if (w.base != 0 && c == w.end()) {
      fill(w, c, w.count * 2 > MAX_WINDOW ? MAX_WINDOW : w.count * 2);
      return w;
    }
  fill(*lru, c, MIN_WINDOW);
  return *lru;
}

uint64_t scan_one_by_one(uint64_t c) {
  while (!passes_prime_screen(c)) c += 2;
  return c;
}

}  // namespace

bool passes_prime_screen(uint64_t c) {
  if (c % 3 == 0 || c % 5 == 0 || c % 7 == 0 || c % 11 == 0 || c % 13 == 0) return false;
  mpz_ptr n = candidate_holder();
  u64_to_mpz(n, c);
  return is_probable_prime(n);
}

uint64_t scan_prime_from(uint64_t c, Tally &primepoint) {
  const uint64_t start = c;
  if (c > WINDOW_CEILING) {
    c = scan_one_by_one(c);
  } else {
    for (;;) {
      Window &w = window_for(c);
      w.last_use = ++use_clock;
      uint64_t t = (c - w.base) / 2;
      bool found = false;
      while (t < w.count) {
        const uint64_t word = w.bits[t >> 6] >> (t & 63);
        if (word == 0) {
          t = (t | 63) + 1;
          continue;
        }
        t += static_cast<uint64_t>(__builtin_ctzll(word));
        if (t >= w.count) break;
        const uint64_t v = w.base + 2 * t;
        if (w.decided || bpsw_native(v)) {
          found = true;
          break;
        }
        ++t;
      }
      if (found) {
        c = w.base + 2 * t;
        break;
      }
      c = w.end();
    }
  }
  primepoint.add((c - start) / 2);
  return c;
}
