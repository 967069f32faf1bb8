// Test build of the application in which the client allows a checkpoint at
// every question, so that checkpoints are as frequent as the walk asks.
extern "C" int __wrap_boinc_time_to_checkpoint() { return 1; }
