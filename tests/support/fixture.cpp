// In-process test fixture.
#include "support/fixture.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/worker.h"
#include "base/run_failure.h"
#include "primes/prime_table.h"

// Gives each in-process test an empty directory and a reset search state, and wraps the worker's
// entry points so that failures come back as statuses. SetUp and CaseDir both change the working
// directory of the whole process, so tests cannot share a process in parallel. The state is
// allocated once and reused by all of them.
SearchState &S = *new SearchState;

void prepare_state() {
  static bool sieved = false;
  if (!sieved) {
    fill_prime_table();
    sieved = true;
  }
  S.reset();
}

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string &path, const std::string &content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

bool file_exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

int finish_status_of(const std::function<void()> &step) {
  try {
    step();
  } catch (const RunFailure &f) {
    // Only RunFailure is turned into a status; any other exception passes through to the test.
    return report_failure(f);
  }
  return NOT_FINISHED;
}

int run_entry_sequence() { return run_worker(S); }

void AbundiaTest::SetUp() {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  old_dir_ = cwd;
  char tmpl[] = "/tmp/abundia-test-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  dir_ = tmpl;
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  client_double::reset();
  prepare_state();
}

void AbundiaTest::TearDown() {
  // Leaves the directory before deleting it. Either path is still empty if SetUp stopped early,
  // and its step is then skipped.
  if (!old_dir_.empty()) (void)chdir(old_dir_.c_str());
  if (!dir_.empty()) (void)std::system(("rm -rf '" + dir_ + "'").c_str());
}

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

CaseDir::CaseDir(const std::string &name) {
  char cwd[4096];
  EXPECT_NE(getcwd(cwd, sizeof cwd), nullptr);
  parent_ = cwd;
  std::string dir = name;
  // Names such as "a b" and "a-b" both become "a_b"; the second mkdir in the same test then fails
  // and is reported. The cast is needed because isalnum is undefined for negative values.
  for (char &ch : dir)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  EXPECT_EQ(mkdir(dir.c_str(), 0755), 0);
  EXPECT_EQ(chdir(dir.c_str()), 0);
  client_double::reset();
  prepare_state();
}

// Only steps back out; the case's directory lies inside the test's and goes with it in TearDown.
CaseDir::~CaseDir() { (void)chdir(parent_.c_str()); }
