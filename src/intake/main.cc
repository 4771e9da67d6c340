// The server's entry: reads the command line first (printing and refusing
// commands touch no file), then builds the real platform and the server
// state and runs the request cycle; a run that a stop signal ended is
// cleaned up first, then ends by that signal.
#include "intake/command_line.h"
#include "intake/run_cycle.h"
#include "intake/server.h"
#include "platform/posix_env.h"
#include "platform/stop_signal.h"

int main(int argc, char** argv) {
  // What cannot be printed here has nobody else to be told to.
  switch (tolbek::readCommandLine(argc, argv)) {
    case tolbek::CommandLine::kHelp:
      (void)tolbek::writeStandardOutput(tolbek::kUsageText);
      return 0;
    case tolbek::CommandLine::kVersion:
      (void)tolbek::writeStandardOutput(tolbek::kVersionText);
      return 0;
    case tolbek::CommandLine::kBad:
      (void)tolbek::writeStandardError(tolbek::kUsageText);
      return tolbek::kExitBadArgument;
    case tolbek::CommandLine::kRun:
      break;
  }
  int status = 0;
  int stoppedBy = 0;
  {
    tolbek::PosixEnv env(tolbek::fixedDateFromEnvironment(), tolbek::fixedClockFromEnvironment());
    tolbek::Server server(env);
    server.lockWaitSeconds =
        tolbek::lockWaitFromEnvironment().value_or(tolbek::kDefaultLockWaitSeconds);
    status = tolbek::runServer(server);
    stoppedBy = server.stoppedBy;
  }
  // A stopped run is cleaned up by now; the caller sees the signal.
  if (stoppedBy != 0) tolbek::endBySignal(stoppedBy);
  return status;
}
