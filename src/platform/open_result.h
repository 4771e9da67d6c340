// Opened<Stream> is what an Env open or create returns: the stream, or why
// there is none (missing, not a regular file, denied, already there, or an
// I/O error with the system's text). It is a value, not an exception; it
// moves into a std::unique_ptr<Stream> where only the stream matters, and
// compares with nullptr as such a pointer does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace tolbek {

enum class OpenError : uint8_t {
  kNone,
  kMissing,     // nothing there, or a directory of the path is missing
  kNotRegular,  // a directory, FIFO, device or socket
  kDenied,      // permission denied
  kExists,      // a file to be created is there already
  kIoError,     // anything else; the system's text says what
};

/// Why an open failed.
struct OpenFailure {
  OpenError error = OpenError::kNone;
  std::string systemText;  // the system's description of the error, when it gave one

  /// The failure from the errno value of a failed system call.
  static OpenFailure fromErrno(int err);
  /// A short text: "missing", "not a regular file", "permission denied",
  /// "already exists", or the system's text for an I/O error.
  std::string describe() const;
};

template <typename Stream>
class [[nodiscard]] Opened {
 public:
  /// A stream that failed to open for a reason nobody told.
  Opened(std::nullptr_t) : failure_{OpenError::kIoError, ""} {}  // NOLINT: as a null pointer
  /// An open stream; a null one counts as failed for an untold reason.
  Opened(std::unique_ptr<Stream> stream)  // NOLINT: as the pointer it holds
      : stream_(std::move(stream)) {
    if (!stream_) failure_.error = OpenError::kIoError;
  }
  template <typename Derived>
  Opened(std::unique_ptr<Derived> stream)  // NOLINT: as the pointer it holds
      : Opened(std::unique_ptr<Stream>(std::move(stream))) {}
  /// No stream, for the given reason.
  static Opened failed(OpenFailure why) {
    Opened result(nullptr);
    result.failure_ = std::move(why);
    return result;
  }

  explicit operator bool() const { return stream_ != nullptr; }
  Stream* operator->() const { return stream_.get(); }
  Stream& operator*() const { return *stream_; }
  /// Hands over the stream (null when the open failed).
  operator std::unique_ptr<Stream>() && { return std::move(stream_); }  // NOLINT
  std::unique_ptr<Stream> release() && { return std::move(stream_); }
  /// Why there is no stream; error kNone when there is one.
  const OpenFailure& failure() const { return failure_; }

  friend bool operator==(const Opened& opened, std::nullptr_t) { return !opened; }

 private:
  std::unique_ptr<Stream> stream_;
  OpenFailure failure_;
};

}  // namespace tolbek
