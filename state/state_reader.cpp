// Reader of the state file layout. Values may be separated by any white
// space; exactly nine header values and slotptr-1 slot lines are read and
// whatever follows is ignored, so that a result can be fed back as the next
// work unit. Every value is checked before the walk may start from it: a
// state the walk could not have written is refused with the line at fault.
// Beside it, the line-based read of a work unit's sector count.
#include <cctype>
#include <cstring>

#include "base/prime_power.h"
#include "primes/prime_scan.h"
#include "primes/prime_table.h"
#include "state/decimal.h"
#include "state/state_file.h"

namespace {

// Ordinals beyond the table count on from TABLE_PRIME_COUNT; anything near
// 2^64 would wrap when the walk adds to it.
constexpr uint64_t ORDINAL_LIMIT = 1ULL << 62;
// The walk descends from a slot only while its prime still fits into the
// room left after the slot's product, which that prime divides; so every
// stored prime has a square at most the upper bound (< 2^126). Above 2^63
// the search for the following primes would run past 2^64 and wrap to
// small numbers.
constexpr uint64_t PRIME_LIMIT = 1ULL << 63;
constexpr size_t TOKEN_LIMIT = 64;

// The characters of a file, or of a text held in memory.
struct FileChars {
  FILE *in;
  int get() { return std::getc(in); }
};
struct TextChars {
  const std::string &text;
  size_t at;
  int get() { return at < text.size() ? static_cast<unsigned char>(text[at++]) : EOF; }
};

template <class Chars>
class Tokens {
 public:
  explicit Tokens(Chars in) : in_(in) {}

  // Next run of non-blank characters; false at the end of the file.
  bool next(std::string &tok, unsigned &tok_line) {
    int c;
    do {
      c = in_.get();
      if (c == '\n') ++line_;
    } while (c != EOF && std::isspace(static_cast<unsigned char>(c)));
    if (c == EOF) return false;
    tok_line = line_;
    tok.clear();
    while (c != EOF && !std::isspace(static_cast<unsigned char>(c))) {
      if (tok.size() <= TOKEN_LIMIT) tok.push_back(static_cast<char>(c));
      c = in_.get();
    }
    if (c == '\n') ++line_;
    return true;
  }

  unsigned line() const { return line_; }

 private:
  Chars in_;
  unsigned line_ = 1;
};

// A token longer than TOKEN_LIMIT was cut when it was read: never a value.
bool parse_token_u64(const std::string &s, uint64_t &v) { return s.size() <= TOKEN_LIMIT && parse_u64(s, v); }

bool parse_big(const std::string &s, mpz_ptr v) {
  size_t from = (!s.empty() && s[0] == '-') ? 1 : 0;
  if (!all_digits(s, from, s.size()) || s.size() > TOKEN_LIMIT) return false;
  return mpz_set_str(v, s.c_str(), 10) == 0;
}

std::string at(unsigned line, const std::string &what) { return "line " + std::to_string(line) + ": " + what; }

template <class Chars>
struct Reader {
  Tokens<Chars> tokens;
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
    if (!parse_token_u64(tok, v)) return bad(name, "an unsigned 64-bit decimal number");
    return true;
  }
  bool u32(const char *name, uint32_t &v) {
    uint64_t w;
    if (!take(name)) return false;
    if (!parse_token_u64(tok, w) || w > UINT32_MAX) return bad(name, "an unsigned 32-bit decimal number");
    v = static_cast<uint32_t>(w);
    return true;
  }
  bool big(const char *name, mpz_ptr v) {
    if (!take(name)) return false;
    if (!parse_big(tok, v)) return bad(name, "a decimal integer");
    return true;
  }
};

// The slot line's values: the position (the slot's ordinal), exponent and
// prime.
struct SlotLine {
  uint64_t ordinal;
  uint32_t exponent;
  uint64_t prime;
};

bool check_slot_prime(const SlotLine &s, uint64_t previous_prime, unsigned line, std::string &error) {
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
  // bound, so that prime can also stand at an ordinal counted beyond the table.
  const bool beyond_table =
      s.prime > TABLE_LAST_PRIME || (s.prime == TABLE_LAST_PRIME && s.ordinal >= TABLE_PRIME_COUNT);
  if (!beyond_table) {
    if (s.ordinal >= TABLE_PRIME_COUNT || table_prime(s.ordinal) != s.prime) {
      error = at(line, "position " + std::to_string(s.ordinal) + " is not the position of prime " + p);
      return false;
    }
  } else {
    if (s.ordinal < TABLE_PRIME_COUNT || s.ordinal > ORDINAL_LIMIT) {
      error = at(line, "position " + std::to_string(s.ordinal) + " of prime " + p + " beyond the table must lie in " +
                           std::to_string(TABLE_PRIME_COUNT) + ".." + std::to_string(ORDINAL_LIMIT));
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

template <class Chars>
bool read_from(Chars chars, StateKind kind, StateRecord &r, std::string &error) {
  Reader<Chars> in{Tokens<Chars>(chars), error, std::string(), 0};
  const char *const *name = HEADER_LINE_NAMES;
  if (!in.big(name[0], r.upperbound)) return false;
  if (mpz_sizeinbase(r.upperbound, 2) > 126 && mpz_sgn(r.upperbound) > 0) {
    error = at(in.tok_line, "upper bound must be below 2^126");
    return false;
  }
  if (!in.big(name[1], r.lowerbound)) return false;
  if (!in.u64(name[2], r.abundance_bound)) return false;
  // The factor bound is formed with abundance bound + 1 in 64 bits: at the
  // largest value that wraps to 0 and the walk would pass over candidates
  // it is meant to test.
  if (r.abundance_bound == UINT64_MAX) {
    error = at(in.tok_line, "abundance bound " + std::to_string(r.abundance_bound) +
                                " is too large: the walk needs it plus 1 in 64 bits");
    return false;
  }
  if (!in.u32(name[3], r.slotptr)) return false;
  if (r.slotptr < 1 || r.slotptr > SLOT_COUNT - 1) {
    error = at(in.tok_line, "slot count " + std::to_string(r.slotptr) + " is out of range 1..128");
    return false;
  }
  const unsigned slots_line = in.tok_line;
  uint64_t workpoint = 0, primepoint = 0;
  if (!in.u64(name[4], r.p_cnt) || !in.u64(name[5], workpoint) || !in.u64(name[6], primepoint) ||
      !in.u64(name[7], r.checksum) || !in.u64(name[8], r.sec_num))
    return false;
  r.workpoint = {workpoint, 0};
  r.primepoint = {primepoint, 0};
  // Start-up adds 1 to the countdown; at the largest value that would wrap
  // to 0 and the run could never end by its sectors.
  if (r.sec_num == UINT64_MAX) {
    error = at(in.tok_line, "sector countdown " + std::to_string(r.sec_num) + " is too large");
    return false;
  }
  if (kind == StateKind::Checkpoint && r.sec_num < 1) {
    error = at(in.tok_line, "sector countdown of a checkpoint must be at least 1");
    return false;
  }

  mpz_t product, sigma, power, part, limit;
  mpz_inits(product, sigma, power, part, limit, nullptr);
  mpz_set_ui(product, 1);
  mpz_set_ui(sigma, 1);
  bool ok = true;
  uint64_t previous_prime = 2;
  for (uint32_t i = 1; ok && i < r.slotptr; ++i) {
    SlotLine s;
    ok = in.u64("slot position", s.ordinal) && in.u32("slot exponent", s.exponent) && in.u64("slot prime", s.prime);
    if (!ok) break;
    const unsigned line = in.tok_line;
    ok = check_slot_prime(s, previous_prime, line, error);
    if (!ok) break;
    if (i == 1 && s.ordinal > POSITION_OF_7 && r.slotptr >= 3) {
      error = at(slots_line, "a first prime above 7 leaves no room for a third slot");
      ok = false;
      break;
    }
    // The product of the stored prime powers must fit under the upper bound;
    // stop multiplying as soon as it does not, whatever the exponent says.
    mpz_fdiv_q(limit, r.upperbound, product);
    if (!prime_power(power, part, s.prime, s.exponent, limit)) {
      error = at(line, "the product of the slots up to prime " + std::to_string(s.prime) + " exceeds the upper bound");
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
    r.ordinal[i] = s.ordinal;
    r.exponent[i] = s.exponent;
    r.prime[i] = s.prime;
  }
  mpz_clears(product, sigma, power, part, limit, nullptr);
  if (!ok) return false;
  for (uint32_t i = r.slotptr; i < SLOT_COUNT; ++i) {
    r.ordinal[i] = 0;
    r.exponent[i] = 0;
    r.prime[i] = 0;
  }
  r.ordinal[0] = 0;
  r.exponent[0] = 0;
  r.prime[0] = 0;
  return true;
}

}  // namespace

bool read_state(FILE *in, StateKind kind, StateRecord &r, std::string &error) {
  return read_from(FileChars{in}, kind, r, error);
}

bool read_state(const std::string &text, StateKind kind, StateRecord &r, std::string &error) {
  return read_from(TextChars{text, 0}, kind, r, error);
}

bool read_sector_count(FILE *in, uint32_t &count, std::string &error) {
  char line[LINE_READ_SIZE + 1];
  for (unsigned k = 1; k < SECTOR_COUNT_LINE; ++k) std::fgets(line, LINE_READ_SIZE, in);
  // Wider than the count, so that a value above it is seen instead of cut.
  unsigned long long value = 0;
  if (std::fscanf(in, "%llu", &value) != 1) value = 0;
  if (value > SECTOR_COUNT_LIMIT) {
    error = at(SECTOR_COUNT_LINE, "sector count " + std::to_string(value) + " is above " +
                                      std::to_string(SECTOR_COUNT_LIMIT) + ", the largest a work unit can have");
    return false;
  }
  count = static_cast<uint32_t>(value);
  return true;
}
