// A result file as the operator's tools read it: the worker's state reader
// for the values, plus the exact lines (results from two hosts are compared
// byte for byte) and the tail after the slot lines (the completion mark or
// the findings).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "state/state_record.h"
#include "tools/common/files.h"

struct ResultFile {
  std::vector<std::string> state_lines;  // the nine header lines and the slot lines, without line feeds
  StateRecord state;                     // their values
  char mark = 0;                         // 'c' or 't', or 0 when the tail holds findings (or nothing)
  std::vector<std::string> findings;     // the non-empty lines of the findings tail, in file order
};

// Checks that the prime table the state reader checks positions against is
// there (once per process); the readers fill it as far as they need.
void prepare_tables();

// Checks `bytes` as a result file. A result is well formed when its state
// lines are exactly what the worker writes (decimal values, one line each,
// slot lines "position exponent prime" with single blanks, every line ending
// in a line feed), the worker's reader accepts them as a state to start from,
// and the tail is a completion mark alone or findings lines. On failure
// `error` says "line N: what is wrong". Needs the prime table.
bool parse_result(const std::string &bytes, ResultFile &out, std::string &error);

// A result as a host uploaded it, as the ledger records it: where it is
// kept, its bytes and whether they are a well-formed result.
struct UploadedResult {
  std::string path;   // where the result is kept
  std::string bytes;  // its bytes; empty when it was too large to read
  bool well_formed = false;
  std::string problem;  // why it is not well formed
  ResultFile parsed;    // its values, when well formed
};

// Takes `bytes` as the result kept at `path`: bounded as an upload (more
// than UPLOAD_LIMIT bytes are dropped unread, a malformed result) and parsed.
// Needs the prime table.
UploadedResult uploaded_result(const std::string &path, std::string bytes);
// Reads the result at `path` as an upload and takes it so; false, with
// `error` naming the file, only when it cannot be read.
bool read_uploaded_result(const std::string &path, UploadedResult &out, std::string &error);

// Reads a state file held in memory (a work unit, or the state lines of a
// result) with the worker's checked reader. Needs the prime table.
bool parse_state(const std::string &text, StateRecord &r, std::string &error);

// True for the two lines the worker writes into its findings file:
// "N is WEIRD ODD!!!" and "N: too many divisors".
bool is_finding_line(const std::string &line);

// Reads a work unit (any state file the worker accepts as its input); false
// with `error` naming the file and why when it cannot be read (then
// `*unreadable`, when given, is set) or is no work unit.
bool read_unit(const std::string &path, StateRecord &unit, std::string &error, bool *unreadable = nullptr);

// The slot lines of a state as one text: "position exponent prime" for each
// slot, separated by "/"; empty for the empty path.
std::string path_text(const StateRecord &r);
