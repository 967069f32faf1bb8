// Decimal numbers as the state files and the operator's commands write them:
// the one check for a run of digits, the one conversion to 64 bits and the
// one of a GMP integer to its digits.
#pragma once

#include <gmp.h>
#include <cstddef>
#include <cstdint>
#include <string>

// True when s[from..to) is a non-empty run of the digits 0-9.
bool all_digits(const std::string &s, size_t from, size_t to);

// The value of `s` when it is a non-empty run of digits whose value fits in
// 64 bits (leading zeros allowed); false otherwise, `v` unchanged.
bool parse_u64(const std::string &s, uint64_t &v);

// The decimal digits of a GMP integer, with a leading '-' when negative.
std::string mpz_text(const mpz_t v);
