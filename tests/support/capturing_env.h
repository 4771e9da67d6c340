// Console capture for tests: ConsoleFile keeps a test environment's console
// in a file of the test's directory, so a test reads back every console byte;
// CapturingEnv is the real platform with today fixed to 12/21/24 and such a
// console. Tests of faults derive from CapturingEnv or use a ConsoleFile in
// an environment of their own.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "platform/posix_env.h"
#include "support/forwarding_env.h"
#include "support/station.h"

namespace tolbek::testing {

/// A console written to the file at path, made (empty) on its first use.
class ConsoleFile {
 public:
  explicit ConsoleFile(std::string path) : path_(std::move(path)) {}

  TextWriter& writer() {
    if (!writer_) {
      writer_ = std::make_unique<TextWriter>(
          ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644), 0);
    }
    return *writer_;
  }
  /// Every byte written to the console so far.
  std::string text() {
    if (!writer_) return "";
    EXPECT_TRUE(writer_->flush()) << "the console file " << path_ << " lost bytes";
    return readFile(path_);
  }

 private:
  std::string path_;
  std::unique_ptr<TextWriter> writer_;
};

struct PosixEnvHolder {
  PosixEnv posix{CalendarDate{2024, 12, 21}};
};

class CapturingEnv : private PosixEnvHolder, public ForwardingEnv {
 public:
  static constexpr const char* kConsoleFile = "CONSOLE.OUT";

  CapturingEnv() : ForwardingEnv(posix) {}

  TextWriter& console() override { return console_.writer(); }
  /// Every byte written to the console so far.
  std::string consoleText() { return console_.text(); }

 private:
  ConsoleFile console_{kConsoleFile};
};

}  // namespace tolbek::testing
