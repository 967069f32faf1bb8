// Shared fixture of the in-process tests: a fresh working directory per test
// (the application's files are relative to it) and a fresh search state.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "state/search_state.h"
#include "support/client_double.h"

// The search state that the in-process tests work on; prepare_state resets it.
extern SearchState &S;

// Fills the prime table once per process and resets the search state to its
// start-up values.
void prepare_state();

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &content);
bool file_exists(const std::string &path);

// Runs `step` and returns the status of the RunFailure it threw (after
// printing its text as the entry point would), or NOT_FINISHED when it
// returned normally.
constexpr int NOT_FINISHED = -1000;
int finish_status_of(const std::function<void()> &step);

// Runs the worker in process (start-up, walk, final report) and returns the
// status the process would finish with.
int run_entry_sequence();

// The lines of a text, without their line feeds.
std::vector<std::string> lines_of(const std::string &text);

// One case of a table: a working directory of its own inside the test's
// (named after the case), a fresh search state and a fresh client double.
class CaseDir {
 public:
  explicit CaseDir(const std::string &name);
  ~CaseDir();

 private:
  std::string parent_;
};

class AbundiaTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string dir_;
  std::string old_dir_;
};
