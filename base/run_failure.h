// The one way a failure that ends the run travels up: thrown where it is
// found, caught by the entry point, which prints its text and finishes with
// its status. Code that runs the walk in another program catches it the same
// way and goes on; as a standard exception it cannot escape a program that
// catches those and end it in an abort.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <exception>
#include <string>
#include <utility>

struct RunFailure : std::exception {
  RunFailure(int status_, std::string text_, bool on_stdout_ = false)
      : status(status_), text(std::move(text_)), on_stdout(on_stdout_) {}
  const char *what() const noexcept override { return text.c_str(); }

  int status;
  std::string text;        // printed exactly as it stands
  bool on_stdout = false;  // standard output instead of standard error
};

// A failure whose text is the formatted line and a line end.
[[noreturn]] inline __attribute__((format(printf, 2, 3))) void fail_run(int status, const char *fmt, ...) {
  va_list ap, again;
  va_start(ap, fmt);
  va_copy(again, ap);
  const int n = std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  std::vsnprintf(&text[0], text.size() + 1, fmt, again);
  va_end(again);
  throw RunFailure{status, text + "\n"};
}

// Prints the failure's text on its stream and returns its status: what the
// entry point does with a failure before it finishes.
inline int report_failure(const RunFailure &f) {
  FILE *out = f.on_stdout ? stdout : stderr;
  std::fputs(f.text.c_str(), out);
  std::fflush(out);
  return f.status;
}
