// The stop signals of a run (SIGTERM, SIGINT, SIGHUP): while they are
// watched, such a signal only records itself; the streams fail every read
// and write after it, and the run cycle stops, cleans up and then ends the
// process by the same signal with its default action, so the caller's wait
// status shows it. Used by PosixEnv, the streams and the program's entry.
#pragma once

namespace tolbek {

/// Installs the handlers that record a stop signal.
void watchStopSignals();
/// The stop signal that came since watchStopSignals(), or 0.
int pendingStopSignal();
/// Ends the process by signal sig with its default action (never returns).
[[noreturn]] void endBySignal(int sig);

}  // namespace tolbek
