// Which build this is, said once at start-up.
#pragma once

// Writes the build's version, grid platform and linkage (static or dynamic)
// to standard error, which the client library has just pointed at the
// task's stderr.txt; the line carries the library's own time-stamp prefix.
void announce_build();
