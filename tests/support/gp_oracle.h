// PARI/GP as an independent oracle for the prime tests: runs a GP script
// and collects the integers it prints.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// Runs `script` with gp and collects the integers it prints, one per line
// (negative ones as their two's complement). Anything else (an error
// message, a missing gp) fails the check.
::testing::AssertionResult run_gp(const std::string &script, std::vector<uint64_t> *out);

// Splits gp output made of `count` groups, each ended by a printed 0, into
// one set per group. Fails when an end mark is missing.
::testing::AssertionResult gp_groups(const std::vector<uint64_t> &out, size_t count,
                                     std::vector<std::set<uint64_t>> *groups);
