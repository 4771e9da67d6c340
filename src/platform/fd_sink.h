// FdSink is the buffered writing end of a host file descriptor that the text
// and byte writers are built on: bytes are gathered and written out in
// blocks (one as large as the buffer goes straight out; bytes of another
// file are copied in without passing through memory where the host can), and the first
// failure is kept, after which nothing more is written. A sink of a file
// also takes no byte once a stop signal has come; the console's does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace tolbek {

/// How bytes are copied from one file into another (copyBytes).
struct CopyWay {
  /// In the kernel (copy_file_range) where the host can, else through the
  /// buffer; false: always through the buffer.
  bool inKernel = true;
  /// A large copy starts its bytes on their way to the disk as it goes.
  bool startWriteback = false;
  /// Nothing more is copied after a stop signal.
  bool stopsOnSignal = true;
};

class FdSink {
 public:
  /// Writes into fd (not owned); fd < 0 makes a sink that failed from the
  /// start. stopsOnSignal: nothing more is written after a stop signal.
  FdSink(int fd, bool stopsOnSignal) : fd_(fd), stopsOnSignal_(stopsOnSignal), failed_(fd < 0) {}
  FdSink(const FdSink&) = delete;
  FdSink& operator=(const FdSink&) = delete;

  /// Takes n bytes; they go out when the buffer is full or at flush().
  void write(const char* data, std::size_t n);
  /// Writes out the buffer; false when the sink has failed.
  [[nodiscard]] bool flush();
  /// Writes out the buffer, then n bytes of the file in from offset on (see
  /// copyBytes); false (and failed) when not all of them went out.
  bool copyFrom(int in, uint64_t offset, uint64_t n, CopyWay way);
  /// Forgets what is buffered.
  void drop() { len_ = 0; }
  /// The bytes taken so far: written out and buffered.
  uint64_t taken() const { return sent_ + len_; }
  /// Takes back every byte after the first mark bytes taken: from the
  /// buffer, and from the file, which an appending descriptor is cut back
  /// to and any other is moved back in (its bytes after that are written
  /// over). False (and failed) when that cannot be done.
  [[nodiscard]] bool takeBackTo(uint64_t mark);
  void fail() { failed_ = true; }
  bool failed() const { return failed_; }
  /// The bytes written out to the descriptor so far.
  uint64_t sent() const { return sent_; }
  int fd() const { return fd_; }
  /// The descriptor is closed by its owner: nothing more goes to it.
  void detach() { fd_ = -1; }
  /// Once more than limit bytes would have gone out, asks moveOn (once,
  /// before any of them goes) with the bytes out so far: it returns the
  /// descriptor the sink goes on writing to, or -1, which fails the sink.
  /// The bytes written there start on their way to the disk as they go (a
  /// large reply, which the run's end waits for on the disk anyway).
  void moveOnAfter(uint64_t limit, std::function<int(uint64_t sent)> moveOn) {
    moveAfter_ = limit;
    moveOn_ = std::move(moveOn);
  }

 private:
  /// True (and failed) once a stop signal forbids more writes.
  bool stopped();
  /// Before n bytes go out: moves on to the next descriptor when they pass
  /// the limit; false (and failed) when there is none.
  bool readyFor(uint64_t n);

  int fd_;
  int fdFlags_ = -1;  // the descriptor's status flags, once a copy asked for them
  bool stopsOnSignal_;
  bool failed_;
  std::size_t len_ = 0;
  uint64_t sent_ = 0;
  /// After bytes went out to the descriptor moved on to: starts the
  /// writeback of every few megabytes.
  void writeBackIfDue();

  uint64_t moveAfter_ = 0;
  uint64_t writeBackAt_ = UINT64_MAX;  // bytes out at which writeback starts next
  std::function<int(uint64_t)> moveOn_;
  char buf_[16384];
};

}  // namespace tolbek
