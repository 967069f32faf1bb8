// What a volunteer's host uploads, read as hostile input: at most
// UPLOAD_LIMIT bytes of any file are read, a larger one is refused unread,
// and a finding line counts only when it names an odd number inside its
// unit's range. A file refused here makes its result invalid: the host's
// fault, never a reason to ask again later.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "state/state_record.h"

// The largest result.txt or err.txt taken from a host: eight times the
// largest honest result (docs/formats.md derives it) and room for over a
// thousand findings lines. The output template's max_nbytes is the same.
constexpr size_t UPLOAD_LIMIT = 65536;

enum class UploadRead { Ok, Unreadable, TooLarge };

// Reads the file at `path` into `bytes`, reading no more than UPLOAD_LIMIT + 1
// bytes. Unreadable: it cannot be opened or read (`error` is the system's
// reason); TooLarge: it holds more than UPLOAD_LIMIT bytes (`error` says so,
// `bytes` is cleared).
UploadRead read_upload(const std::string &path, std::string &bytes, std::string &error);
// The same bound on bytes read already: TooLarge (`bytes` cleared, `error`
// saying so) when they are more than UPLOAD_LIMIT, else Ok.
UploadRead bound_upload(std::string &bytes, std::string &error);

// Whether the finding line `line` ("N is WEIRD ODD!!!" or "N: too many
// divisors") names a candidate the walk of a unit with these bounds could
// have found: N odd, above the lower bound and at most the upper bound.
// False with `why` otherwise.
bool finding_in_range(const std::string &line, const StateRecord &bounds, std::string &why);

// Reads a findings file (err.txt) uploaded beside a result whose bounds are
// `bounds`: at most UPLOAD_LIMIT bytes, every line ending in a line feed, each
// a finding line in range (empty lines are passed over). On success `lines`
// holds them in file order. False with `error` naming the file and the line.
bool read_findings_file(const std::string &path, const StateRecord &bounds, std::vector<std::string> &lines,
                        std::string &error);

// Whether `tail`, the findings of a result's tail, is what the worker copies
// from a findings file of `lines`: its first lines, all of them when the
// tail is not full (fewer than the 20 pieces a tail holds).
bool tail_of_findings_file(const std::vector<std::string> &tail, const std::vector<std::string> &lines);

// The distinct lines of `lines`, each at its first place: a run resumed from
// a checkpoint appends again the findings made since that checkpoint, so the
// findings of one walk are its distinct lines in that order.
std::vector<std::string> first_occurrences(const std::vector<std::string> &lines);

// What a refused upload claims, for a log: how many finding lines `bytes`
// holds and the first few, each cut short and with other characters than
// printable ASCII replaced. One line; never more than about 300 bytes.
std::string claims_summary(const std::string &bytes);
