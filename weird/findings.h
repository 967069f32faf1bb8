// Appending a finding to the findings file "err.txt".
#pragma once

// Appends one line naming the current candidate factored[slotptr], written
// with `format` (a "%Zd ... %c" format given the candidate and a line feed),
// through one open-write-close of "err.txt", and makes it durable before the
// search goes on. A finding must never be lost: when the file cannot be
// opened the run ends with ERR_FOPEN, when the line cannot be written with
// ERR_FWRITE, each after one line on standard error.
void append_finding(const char *format);
