// Test support for the transfer's tests: the real platform with today fixed
// to 12/21/24 and the console written to a file of the test's directory, so
// a test can read back every console byte. Tests of faults derive from it.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/posix_env.h"
#include "support/forwarding_env.h"
#include "support/station.h"

namespace tolbek::testing {

struct PosixEnvHolder {
  PosixEnv posix{CalendarDate{2024, 12, 21}};
};

class CapturingEnv : private PosixEnvHolder, public ForwardingEnv {
 public:
  static constexpr const char* kConsoleFile = "CONSOLE.OUT";

  CapturingEnv()
      : ForwardingEnv(posix),
        console_(::open(kConsoleFile, O_WRONLY | O_CREAT | O_TRUNC, 0644), 0) {}

  TextWriter& console() override { return console_; }

  /// Every byte written to the console so far.
  std::string consoleText() {
    console_.flush();
    return readFile(kConsoleFile);
  }

 private:
  TextWriter console_;
};

}  // namespace tolbek::testing
