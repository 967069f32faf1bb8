// Files as every command of the operator's program reads them, and the one
// form of a failed system call's message.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// "WHAT: the system's reason" for the error number `err`.
std::string system_error(const std::string &what, int err = errno);

// Replaces the file at `path` by what `fill` writes, durably: into
// "PATH.tmp", synced, renamed over it, the directory synced. False with
// `error` naming the file that could not be written.
bool replace_file(const std::string &path, const std::function<void(FILE *)> &fill, std::string &error);
// The same with `bytes` as the file's whole content.
bool replace_file(const std::string &path, const std::string &bytes, std::string &error);

// Whether something is at `path` (any kind of file).
bool path_exists(const std::string &path);
// Whether a regular file is at `path`.
bool is_file(const std::string &path);

// Reads a whole file, or of a longer one its first `most` + 1 bytes (so that
// the caller sees it is too long without holding it); false with the
// system's reason when it cannot.
bool read_file(const std::string &path, std::string &bytes, std::string &error, size_t most = SIZE_MAX - 1);
// The same, with `error` naming the file: "PATH: can't read: REASON".
bool read_named_file(const std::string &path, std::string &bytes, std::string &error);

// The lines of `text`, each without its line feed; a last line without one
// is a line too.
std::vector<std::string> split_lines(const std::string &text);
