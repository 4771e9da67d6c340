// The server's entry: takes no arguments (any given are ignored), builds the
// real platform and the server state, and runs the request cycle.
#include "intake/run_cycle.h"
#include "intake/server.h"
#include "platform/posix_env.h"

int main() {
  tolbek::PosixEnv env(tolbek::fixedDateFromEnvironment(), tolbek::fixedClockFromEnvironment());
  tolbek::Server server(env);
  return tolbek::runServer(server);
}
