// Benchmark of the weirdness test: check_weird on a few
// large odd abundant candidates with an abundance near 10^14 and many
// divisors, reporting subset-search nodes per second (the checksum
// increments over the time) and divisor-list work per second (the workpoint
// increments over the time).
//
// The candidates are constructed at start-up as n = m * q, with m a product
// of powers of small odd primes and q a prime above all of them, chosen so
// that A = sigma(n) - 2n lies in [0.9 * 10^14, 10^14]:
//   - m abundant with abundance e = sigma(m) - 2m: A = q * e + sigma(m), so q is
//     about 10^14 / e and large (the shape of candidates of small work units);
//   - m deficient with deficiency d = 2m - sigma(m): A = sigma(m) - q * d, so
//     q is small and n large (a candidate with tens of thousands of divisors).
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gmp.h>

#include "base/prime_power.h"
#include "state/search_state.h"
#include "weird/divisors.h"
#include "weird/semiperfect.h"

namespace {

SearchState &S = *new SearchState;

typedef unsigned __int128 U;

constexpr uint64_t SMALL_PRIMES[] = {3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53, 59, 61, 67, 71, 73};
constexpr int SMALL_PRIME_COUNT = sizeof SMALL_PRIMES / sizeof SMALL_PRIMES[0];
constexpr uint64_t A_HIGH = 100000000000000ULL;  // 10^14, the default abundance bound
constexpr uint64_t A_LOW = 90000000000000ULL;    // 0.9 * 10^14

typedef std::vector<std::pair<uint64_t, uint32_t>> Factorisation;

struct Candidate {
  const char *name;
  Factorisation f;   // including q, primes increasing
  uint64_t tau = 0;  // of n
  std::string n, a;
  U128 n_value = 0, abundance = 0;  // as the walk hands them to the weirdness test
};

struct CandidateShape {
  const char *name;
  bool abundant_m;  // else deficient
  double m_min, m_max;
  uint64_t tau_min;  // of m
};

// Smallest prime in [lo, hi], or 0.
uint64_t prime_in(U lo, U hi) {
  if (lo > hi || hi > ~static_cast<uint64_t>(0)) return 0;
  mpz_t z;
  mpz_init_set_ui(z, static_cast<uint64_t>(lo) - 1);
  mpz_nextprime(z, z);
  const uint64_t q = mpz_cmp_ui(z, static_cast<uint64_t>(hi)) <= 0 ? mpz_get_ui(z) : 0;
  mpz_clear(z);
  return q;
}

// Depth-first over the exponents of the small primes (larger exponents
// first) for m in [m_min, m_max] with tau(m) >= tau_min.
//   abundant m: the m of smallest abundance e, so that q ~ 10^14 / e is large;
//   deficient m: the first m met for which a prime q exists.
struct Search {
  CandidateShape shape;
  U m_min, m_max;
  Factorisation cur;
  Factorisation best;
  U best_e = 0;
  bool done = false;

  void leaf(U m, U s, uint64_t pmax) {
    U lo, hi;
    if (shape.abundant_m) {
      if (s <= 2 * m || s >= A_LOW) return;
      const U e = s - 2 * m;
      if (!best.empty() && e >= best_e) return;
      lo = (A_LOW - s + e - 1) / e;  // A = q e + s
      hi = (A_HIGH - s) / e;
      if (lo <= pmax) lo = pmax + 1;
      const uint64_t q = prime_in(lo, hi);
      if (q == 0) return;
      best_e = e;
      best = cur;
      best.push_back({q, 1});
    } else {
      if (s >= 2 * m || s <= A_HIGH) return;
      const U d = 2 * m - s;
      lo = (s - A_HIGH + d - 1) / d;  // A = s - q d
      hi = (s - A_LOW) / d;
      if (lo <= pmax) lo = pmax + 1;
      const uint64_t q = prime_in(lo, hi);
      if (q == 0) return;
      best = cur;
      best.push_back({q, 1});
      done = true;
    }
  }

  void walk(int idx, U m, U s, uint64_t tau, uint64_t pmax) {
    if (done) return;
    // sigma(m)/m only grows as m is extended: an abundant m stays abundant.
    if (!shape.abundant_m && s >= 2 * m) return;
    if (idx == SMALL_PRIME_COUNT) {
      if (m >= m_min && tau >= shape.tau_min) leaf(m, s, pmax);
      return;
    }
    // Cut when even doubling tau for every further prime factor that fits
    // cannot reach tau_min.
    const uint64_t p = SMALL_PRIMES[idx];
    uint64_t reach = tau;
    for (U r = m_max / m; r >= p && reach < shape.tau_min; r /= p) reach *= 2;
    if (reach < shape.tau_min) return;
    uint32_t top = 0;
    U pe = 1;
    while (m * pe * p <= m_max) {
      pe *= p;
      ++top;
    }
    for (uint32_t e = top; e >= 1; --e) {
      U w = 1, sp = 1;
      for (uint32_t k = 1; k <= e; ++k) {
        w *= p;
        sp += w;
      }
      cur.push_back({p, e});
      walk(idx + 1, m * w, s * sp, tau * (e + 1), p);
      cur.pop_back();
    }
    walk(idx + 1, m, s, tau, pmax);
  }
};

// Puts the factorisation into slots 1..k (slotptr = k); sets n to its
// product and abundance to sigma(n) - 2n.
void load_candidate(const Factorisation &f, mpz_ptr n, mpz_ptr abundance) {
  mpz_t pe, sg;
  mpz_inits(pe, sg, nullptr);
  mpz_set_ui(n, 1);
  mpz_set_ui(abundance, 1);
  uint32_t s = 0;
  for (const auto &pp : f) {
    ++s;
    S.prime[s] = pp.first;
    S.exponent[s] = pp.second;
    prime_power(pe, sg, pp.first, pp.second);
    mpz_mul(n, n, pe);
    mpz_mul(abundance, abundance, sg);
  }
  mpz_submul_ui(abundance, n, 2);
  S.slotptr = s;
  mpz_clears(pe, sg, nullptr);
}

std::string decimal(mpz_srcptr z) {
  std::string s(mpz_sizeinbase(z, 10) + 2, '\0');
  mpz_get_str(&s[0], 10, z);
  s.resize(std::char_traits<char>::length(s.c_str()));
  return s;
}

std::vector<Candidate> &candidates() {
  static std::vector<Candidate> list;
  if (!list.empty()) return list;
  const CandidateShape shapes[] = {
      {"abundant_m_large_q", true, 1e9, 1e11, 512},
      {"deficient_m_1e17", false, 1e15, 1e17, 4096},
      {"deficient_m_1e20", false, 1e18, 1e20, 12288},
  };
  for (const CandidateShape &shape : shapes) {
    const auto t0 = std::chrono::steady_clock::now();
    Search s;
    s.shape = shape;
    s.m_min = static_cast<U>(shape.m_min);
    s.m_max = static_cast<U>(shape.m_max);
    s.walk(0, 1, 1, 1, 2);
    Candidate c;
    c.name = shape.name;
    c.f = s.best;
    if (c.f.empty()) {
      std::fprintf(stderr, "%s: no candidate found\n", shape.name);
      std::exit(1);
    }
    c.tau = 1;
    for (const auto &pp : c.f) c.tau *= pp.second + 1;
    mpz_t n, abundance;
    mpz_inits(n, abundance, nullptr);
    load_candidate(c.f, n, abundance);
    c.n = decimal(n);
    c.a = decimal(abundance);
    c.n_value = mpz_to_u128(n);
    c.abundance = mpz_to_u128(abundance);
    mpz_clears(n, abundance, nullptr);
    std::string fs;
    for (const auto &pp : c.f)
      fs += (fs.empty() ? "" : "*") + std::to_string(pp.first) + "^" + std::to_string(pp.second);
    std::fprintf(stderr, "%-20s n = %s = %s\n%-20s A = %s, tau(n) = %llu (found in %.1f s)\n", c.name, c.n.c_str(),
                 fs.c_str(), "", c.a.c_str(), static_cast<unsigned long long>(c.tau),
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    list.push_back(c);
  }
  return list;
}

void BM_CheckWeird(benchmark::State &state) {
  const Candidate &c = candidates()[static_cast<size_t>(state.range(0))];
  mpz_t n, abundance;
  mpz_inits(n, abundance, nullptr);
  load_candidate(c.f, n, abundance);
  mpz_clears(n, abundance, nullptr);
  const uint64_t chk0 = S.checksum, wp0 = S.workpoint.total, p0 = S.p_cnt;
  for (auto _ : state) {
    check_weird(S, c.n_value, c.abundance);
    benchmark::ClobberMemory();
  }
  const double nodes = static_cast<double>(S.checksum - chk0);
  const double work = static_cast<double>(S.workpoint.total - wp0);
  const double calls = static_cast<double>(S.p_cnt - p0);
  state.counters["nodes/s"] = benchmark::Counter(nodes, benchmark::Counter::kIsRate);
  state.counters["work/s"] = benchmark::Counter(work, benchmark::Counter::kIsRate);
  state.counters["nodes/call"] = calls > 0 ? nodes / calls : 0;
  state.counters["list"] = divisor_cnt;
  state.SetLabel(std::string(c.name) + " A=" + c.a);
}
BENCHMARK(BM_CheckWeird)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
  // Findings would go to "err.txt" in the working directory: use a fresh one.
  char dir[] = "/tmp/abundia-bench-XXXXXX";
  if (mkdtemp(dir) == nullptr || chdir(dir) != 0) {
    std::perror("working directory");
    return 1;
  }
  candidates();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  struct stat st;
  const bool findings = stat("err.txt", &st) == 0;
  if (findings)
    std::fprintf(stderr, "findings were written to %s/err.txt\n", dir);
  else
    rmdir(dir);
  return findings ? 2 : 0;
}
