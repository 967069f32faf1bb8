// The process's CPU clock: how much processor time the run has used, which
// paces the progress reports whatever the speed of the host.
#pragma once

// Seconds of CPU time (user and system) used by this process so far.
double process_cpu_seconds();
