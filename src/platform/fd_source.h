// FdSource is the buffered reading end of a host file descriptor that the
// text and byte readers are built on: bytes are read in blocks (a read as
// large as the buffer goes straight into the caller's memory), retried when
// a signal interrupts them, at most up to a limit (a regular file's length
// at opening, so that a file which grows while it is read still ends), and
// nothing more is read once a stop signal has come. A failed read is kept
// as the source's failure. The readers keep their own rules: where a text
// ends, how bytes are skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace tolbek {

struct FileIdentity;

class FdSource {
 public:
  /// Takes over fd and closes it; fd < 0 makes a source that failed from the
  /// start. lengthAtOpen >= 0 limits the reading to that many bytes.
  explicit FdSource(int fd, long long lengthAtOpen = -1);
  /// Reads a regular file whose descriptor another owner keeps open (held
  /// here while the source lives), from its start whatever the
  /// descriptor's position, up to length bytes; the descriptor is never
  /// moved or closed here.
  FdSource(std::shared_ptr<const int> kept, long long length);
  ~FdSource();
  FdSource(const FdSource&) = delete;
  FdSource& operator=(const FdSource&) = delete;

  /// The length of the regular file fd names; -1 for anything else.
  static long long regularLength(int fd);

  /// The bytes read and not yet taken.
  const char* data() const { return buf_ + pos_; }
  std::size_t available() const { return len_ - pos_; }
  /// Takes n of the available bytes.
  void take(std::size_t n) { pos_ += n; }
  /// Reads the next block after every byte was taken; false (nothing
  /// available) at the end, at the limit, on a failure or after a stop signal.
  bool fill();
  /// Reads up to n bytes into out, the available ones first; fewer only
  /// where fill() would have been false.
  std::size_t read(char* out, std::size_t n);
  /// Forgets the available bytes: the position stays where taking stopped.
  void dropAvailable();

  /// Moves n bytes forward from the position, also past the end of the file;
  /// false when the descriptor cannot go there.
  [[nodiscard]] bool skip(uint64_t n);
  /// Goes to a byte offset from the file's start, nothing available; the
  /// limit still counts from the start. False (and failed) when the file
  /// cannot seek.
  [[nodiscard]] bool seekTo(uint64_t offset);
  /// The descriptor read from; -1 once closed.
  int fd() const { return fd_; }
  /// Closes the descriptor (a kept one is let go): every later read meets
  /// the end.
  void close();

  /// True when a read failed or a stop signal stopped the reading.
  bool failed() const { return failed_; }
  /// The file's length when it was opened; -1 for anything else.
  long long lengthAtOpen() const { return lengthAtOpen_; }
  /// Reads at most the first `length` bytes (never more than before).
  void limitTo(long long length);
  /// Bytes from the start of the file up to the next one to take.
  uint64_t position() const { return filled_ - (len_ - pos_); }
  /// The file's length now (not clamped to 32 bits); 0 when it cannot be told.
  uint64_t length() const;
  /// The file's identity; nullopt without a descriptor.
  std::optional<FileIdentity> identity() const;

 private:
  /// One read at the source's offset: the bytes read, 0 at the end or on
  /// a failure (then failed_ is set).
  std::size_t readBlock(char* out, std::size_t n);

  int fd_;
  bool failed_;
  std::shared_ptr<const int> kept_;  // the owner's descriptor, read by offset
  long long lengthAtOpen_ = -1;
  uint64_t left_ = ~0ull;  // bytes that may still be read from fd_
  uint64_t filled_ = 0;    // offset in the file of the end of buf_
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  char buf_[16384];
};

}  // namespace tolbek
