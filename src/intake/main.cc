// The server's entry: reads the command line first (printing and refusing
// commands touch no file), then builds the real platform and the server
// state and runs the request cycle; a run that a stop signal ended is
// cleaned up first, then ends by that signal.
#include <cstdint>
#include <string_view>

#include "intake/command_line.h"
#include "intake/run_cycle.h"
#include "intake/server.h"
#include "platform/env.h"
#include "platform/posix_env.h"
#include "platform/stop_signal.h"

namespace {

constexpr int kStandardOutput = 1;
constexpr int kStandardError = 2;

void print(int fd, std::string_view text) {
  tolbek::ByteWriter out(fd);
  out.write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  (void)out.close();
}

}  // namespace

int main(int argc, char** argv) {
  switch (tolbek::readCommandLine(argc, argv)) {
    case tolbek::CommandLine::kHelp:
      print(kStandardOutput, tolbek::kUsageText);
      return 0;
    case tolbek::CommandLine::kVersion:
      print(kStandardOutput, tolbek::kVersionText);
      return 0;
    case tolbek::CommandLine::kBad:
      print(kStandardError, tolbek::kUsageText);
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
