// The grid client's operations, in one place: attaching, resolving logical
// file names, opening, renaming and removing files, the checkpoint handshake, the
// progress fraction and the end of the run. Everything above goes through
// these, so a port or a program without a client changes only this layer.
#pragma once

#include <cstdio>
#include <string>

void client_start();

// The physical path of a logical file name ("inp.txt", "result.txt"). When
// the client cannot resolve it, throws a RunFailure with status -1 and
// "can't resolve filename" for standard output.
std::string resolve_logical(const char *logical);

FILE *client_fopen(const char *path, const char *mode);
// Renames over an existing file too; 0 on success.
int client_rename(const char *from, const char *to);
void client_remove(const char *path);

// True when the client allows a checkpoint now; client_checkpoint_done must
// follow every true answer, or the client could never suspend the run.
bool client_time_to_checkpoint();
void client_checkpoint_done();

void client_report_fraction(double fraction);

// Ends the process with the given status. Only the entry point calls it.
[[noreturn]] void client_finish(int status);
