// Appending a finding to the findings file "err.txt".
#pragma once

#include "base/wide_int.h"

// Appends one line naming the candidate n, written with `format` (a
// "%Zd ... %c" format given the candidate and a line feed),
// through one open-write-close of "err.txt", and makes it durable before the
// search goes on. A finding must never be lost: when the file cannot be
// opened the run ends with ERR_FOPEN, when the line cannot be written with
// ERR_FWRITE (a RunFailure).
void append_finding(U128 n, const char *format);
