// PARI/GP as an independent oracle for the prime tests: runs a GP script
// and collects the integers it prints.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// Runs `script` with gp and collects the integers it prints, one per line
// (negative ones as their two's complement). Anything else (an error
// message, a missing gp) fails the check.
::testing::AssertionResult run_gp(const std::string &script, std::vector<uint64_t> *out);
