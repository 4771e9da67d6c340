// The raw byte streams: ByteReader reads with forward seeks (also past the
// end of the file), ByteWriter writes with a buffer and keeps the first failure.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <limits>

#include "platform/env.h"
#include "platform/host_file.h"
#include "platform/stop_signal.h"

namespace tolbek {

ByteReader::ByteReader(int fd) : fd_(fd) {
  if (fd_ < 0) {
    ended_ = true;
    failed_ = true;
  }
}

ByteReader::~ByteReader() {
  if (fd_ >= 0) ::close(fd_);
}

bool ByteReader::fill() {
  pos_ = 0;
  len_ = 0;
  if (fd_ < 0) {
    ended_ = true;
    return false;
  }
  if (pendingStopSignal() != 0) {
    failed_ = ended_ = true;
    return false;
  }
  len_ = readSome(fd_, buf_, sizeof buf_, failed_);
  if (len_ > 0) return true;
  ended_ = true;
  return false;
}

int ByteReader::readByte() {
  if (pos_ == len_ && !fill()) return -1;
  return buf_[pos_++];
}

std::size_t ByteReader::read(uint8_t* out, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    if (pos_ == len_) {
      std::size_t want = n - done;
      if (want >= sizeof buf_ && fd_ >= 0 && pendingStopSignal() == 0) {
        // A large read goes straight into the caller's memory.
        std::size_t got = readSome(fd_, out + done, want, failed_);
        if (got > 0) {
          done += got;
          continue;
        }
        ended_ = true;
        break;
      }
      if (!fill()) break;
    }
    std::size_t take = len_ - pos_;
    if (take > n - done) take = n - done;
    std::memcpy(out + done, buf_ + pos_, take);
    pos_ += take;
    done += take;
  }
  return done;
}

void ByteReader::skip(uint64_t n) {
  std::size_t buffered = len_ - pos_;
  if (n <= buffered) {
    pos_ += static_cast<std::size_t>(n);
    return;
  }
  uint64_t beyond = n - buffered;
  pos_ = len_ = 0;
  if (fd_ < 0) return;
  // The host offset is signed: a step it cannot hold lands past any end.
  constexpr uint64_t kMaxStep = static_cast<uint64_t>(std::numeric_limits<off_t>::max());
  off_t here = ::lseek(fd_, 0, SEEK_CUR);
  if (here < 0 || beyond > kMaxStep - static_cast<uint64_t>(here) ||
      ::lseek(fd_, static_cast<off_t>(beyond), SEEK_CUR) < 0) {
    // Nowhere to go: every later read meets the end.
    ::close(fd_);
    fd_ = -1;
  }
}

uint64_t ByteReader::length() const {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0 || st.st_size < 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

ByteWriter::ByteWriter(int fd) : sink_(fd, false) {}

ByteWriter::~ByteWriter() { (void)close(); }  // a failure here has no one to tell

void ByteWriter::write(const uint8_t* data, std::size_t n) {
  if (sink_.fd() < 0) sink_.fail();  // written after close(): lost
  sink_.write(reinterpret_cast<const char*>(data), n);
}

bool ByteWriter::close() {
  const int fd = sink_.fd();
  if (fd < 0) return ok();
  (void)sink_.flush();  // ok() tells the outcome
  if (::close(fd) != 0) sink_.fail();
  sink_.detach();
  return ok();
}

}  // namespace tolbek
