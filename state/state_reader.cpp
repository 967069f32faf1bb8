// Reader of the state file layout. Values may be separated by any white
// space; exactly nine header values and slotptr-1 slot lines are read and
// whatever follows is ignored, so that a result can be fed back as the next
// work unit. Every value is checked before the walk may start from it: a
// state the walk could not have written is refused with the line at fault.
#include <cctype>
#include <cstring>

#include "base/prime_power.h"
#include "primes/prime_scan.h"
#include "primes/prime_table.h"
#include "state/state_file.h"

namespace {

// Positions beyond the table count on from TABLE_PRIME_COUNT; anything near 2^64
// would wrap when the walk adds to it.
constexpr uint64_t POSITION_LIMIT = 1ULL << 62;
// The walk descends from a slot only while its prime still fits into the
// room left after the slot's product, which that prime divides; so every
// stored prime has a square at most the upper bound (< 2^126). Above 2^63
// the search for the following primes would run past 2^64 and wrap to
// small numbers.
constexpr uint64_t PRIME_LIMIT = 1ULL << 63;
constexpr size_t TOKEN_LIMIT = 64;

class Tokens {
 public:
  explicit Tokens(FILE *in) : in_(in) {}

  // Next run of non-blank characters; false at the end of the file.
  bool next(std::string &tok, unsigned &tok_line) {
    int c;
    do {
      c = std::getc(in_);
      if (c == '\n') ++line_;
    } while (c != EOF && std::isspace(static_cast<unsigned char>(c)));
    if (c == EOF) return false;
    tok_line = line_;
    tok.clear();
    while (c != EOF && !std::isspace(static_cast<unsigned char>(c))) {
      if (tok.size() <= TOKEN_LIMIT) tok.push_back(static_cast<char>(c));
      c = std::getc(in_);
    }
    if (c == '\n') ++line_;
    return true;
  }

  unsigned line() const { return line_; }

 private:
  FILE *in_;
  unsigned line_ = 1;
};

bool all_digits(const std::string &s, size_t from) {
  if (s.size() <= from) return false;
  for (size_t k = from; k < s.size(); ++k)
    if (s[k] < '0' || s[k] > '9') return false;
  return true;
}

bool parse_u64(const std::string &s, uint64_t &v) {
  if (!all_digits(s, 0) || s.size() > TOKEN_LIMIT) return false;
  U128 x = 0;
  for (char ch : s) {
    x = x * 10 + static_cast<unsigned>(ch - '0');
    if (x > UINT64_MAX) return false;
  }
  v = static_cast<uint64_t>(x);
  return true;
}

bool parse_big(const std::string &s, mpz_ptr v) {
  size_t from = (!s.empty() && s[0] == '-') ? 1 : 0;
  if (!all_digits(s, from) || s.size() > TOKEN_LIMIT) return false;
  return mpz_set_str(v, s.c_str(), 10) == 0;
}

std::string at(unsigned line, const std::string &what) {
  return "line " + std::to_string(line) + ": " + what;
}

struct Reader {
  Tokens tokens;
  std::string &error;
  std::string tok;
  unsigned tok_line = 0;

  bool take(const char *name) {
    if (tokens.next(tok, tok_line)) return true;
    error = at(tokens.line(), std::string("missing ") + name + " (the file ends)");
    return false;
  }
  bool bad(const char *name, const char *kind) {
    error = at(tok_line, std::string(name) + " '" + tok.substr(0, TOKEN_LIMIT) + "' is not " + kind);
    return false;
  }
  bool u64(const char *name, uint64_t &v) {
    if (!take(name)) return false;
    if (!parse_u64(tok, v)) return bad(name, "an unsigned 64-bit decimal number");
    return true;
  }
  bool u32(const char *name, uint32_t &v) {
    uint64_t w;
    if (!take(name)) return false;
    if (!parse_u64(tok, w) || w > UINT32_MAX) return bad(name, "an unsigned 32-bit decimal number");
    v = static_cast<uint32_t>(w);
    return true;
  }
  bool big(const char *name, mpz_ptr v) {
    if (!take(name)) return false;
    if (!parse_big(tok, v)) return bad(name, "a decimal integer");
    return true;
  }
};

bool check_slot_prime(const StoredSlot &s, uint64_t previous_prime, unsigned line, std::string &error) {
  const std::string p = std::to_string(s.prime);
  if (s.exponent < 1) {
    error = at(line, "exponent of prime " + p + " must be at least 1");
    return false;
  }
  if (s.prime % 2 == 0) {
    error = at(line, "prime " + p + " is even");
    return false;
  }
  if (s.prime <= previous_prime) {
    error = at(line, "prime " + p + " does not exceed the prime of the slot before");
    return false;
  }
  // A slot jump to a bound of exactly the last table prime scans from the
  // bound, so that prime can also stand at a position counted beyond the table.
  const bool beyond_table =
      s.prime > TABLE_LAST_PRIME || (s.prime == TABLE_LAST_PRIME && s.position >= TABLE_PRIME_COUNT);
  if (!beyond_table) {
    if (s.position >= TABLE_PRIME_COUNT || primes[s.position] != s.prime) {
      error = at(line, "position " + std::to_string(s.position) + " is not the position of prime " + p);
      return false;
    }
  } else {
    if (s.position < TABLE_PRIME_COUNT || s.position > POSITION_LIMIT) {
      error = at(line, "position " + std::to_string(s.position) + " of prime " + p +
                           " beyond the table must lie in " + std::to_string(TABLE_PRIME_COUNT) + ".." +
                           std::to_string(POSITION_LIMIT));
      return false;
    }
    if (s.prime >= PRIME_LIMIT) {
      error = at(line, "prime " + p + " is too large: the primes after it would pass 2^64");
      return false;
    }
    if (!passes_prime_screen(s.prime)) {
      error = at(line, p + " is not a prime");
      return false;
    }
  }
  return true;
}

}  // namespace

bool read_state(FILE *in, StateKind kind, StoredState &st, std::string &error) {
  Reader r{Tokens(in), error, std::string(), 0};
  if (!r.big("upper bound", st.upper)) return false;
  if (mpz_sizeinbase(st.upper, 2) > 126 && mpz_sgn(st.upper) > 0) {
    error = at(r.tok_line, "upper bound must be below 2^126");
    return false;
  }
  if (!r.big("lower bound", st.lower)) return false;
  if (!r.u64("abundance bound", st.excess)) return false;
  if (!r.u32("slot count", st.slots)) return false;
  if (st.slots < 1 || st.slots > SLOT_COUNT - 1) {
    error = at(r.tok_line, "slot count " + std::to_string(st.slots) + " is out of range 1..128");
    return false;
  }
  const unsigned slots_line = r.tok_line;
  if (!r.u64("tested-candidate count", st.p_cnt)) return false;
  if (!r.u64("divisor work count", st.workpoint)) return false;
  if (!r.u64("prime step count", st.primepoint)) return false;
  if (!r.u64("checksum", st.checksum)) return false;
  if (!r.u64("sector countdown", st.sec_num)) return false;
  // Start-up adds 1 to the countdown; at the largest value that would wrap
  // to 0 and the run could never end by its sectors.
  if (st.sec_num == UINT64_MAX) {
    error = at(r.tok_line, "sector countdown " + std::to_string(st.sec_num) + " is too large");
    return false;
  }
  if (kind == StateKind::Checkpoint && st.sec_num < 1) {
    error = at(r.tok_line, "sector countdown of a checkpoint must be at least 1");
    return false;
  }

  mpz_t product, sigma, power, part, limit;
  mpz_inits(product, sigma, power, part, limit, nullptr);
  mpz_set_ui(product, 1);
  mpz_set_ui(sigma, 1);
  bool ok = true;
  uint64_t previous_prime = 2;
  for (uint32_t i = 1; ok && i < st.slots; ++i) {
    StoredSlot &s = st.slot[i];
    ok = r.u64("slot position", s.position) && r.u32("slot exponent", s.exponent) &&
         r.u64("slot prime", s.prime);
    if (!ok) break;
    const unsigned line = r.tok_line;
    ok = check_slot_prime(s, previous_prime, line, error);
    if (!ok) break;
    if (i == 1 && s.position > POSITION_OF_7 && st.slots >= 3) {
      error = at(slots_line, "a first prime above 7 leaves no room for a third slot");
      ok = false;
      break;
    }
    // The product of the stored prime powers must fit under the upper bound;
    // stop multiplying as soon as it does not, whatever the exponent says.
    mpz_fdiv_q(limit, st.upper, product);
    if (!prime_power(power, part, s.prime, s.exponent, limit)) {
      error = at(line, "the product of the slots up to prime " + std::to_string(s.prime) +
                           " exceeds the upper bound");
      ok = false;
      break;
    }
    mpz_mul(product, product, power);
    mpz_mul(sigma, sigma, part);
    mpz_mul_2exp(power, product, 1);
    if (mpz_cmp(power, sigma) == 0) {
      error = at(line, "the product of the slots up to prime " + std::to_string(s.prime) + " is perfect");
      ok = false;
      break;
    }
    previous_prime = s.prime;
  }
  mpz_clears(product, sigma, power, part, limit, nullptr);
  return ok;
}
