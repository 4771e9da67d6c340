// The server's entry: takes no arguments (any given are ignored), builds the
// real platform and the server state, and runs the request cycle; a run that
// a stop signal ended is cleaned up first, then ends by that signal.
#include "intake/run_cycle.h"
#include "intake/server.h"
#include "platform/posix_env.h"
#include "platform/stop_signal.h"

int main() {
  int status = 0;
  int stoppedBy = 0;
  {
    tolbek::PosixEnv env(tolbek::fixedDateFromEnvironment());
    tolbek::Server server(env);
    status = tolbek::runServer(server);
    stoppedBy = server.stoppedBy;
  }
  // A stopped run is cleaned up by now; the caller sees the signal.
  if (stoppedBy != 0) tolbek::endBySignal(stoppedBy);
  return status;
}
