/*
 * Serves the bytes of a descriptor out of buf_, which is refilled through readBlock. An owned
 * descriptor is read at its own position, a kept one by offset, with filled_ as that offset.
 * fill() and the large read inside read() both subtract what they got from left_ and add it to
 * filled_, so the limit and position() hold whichever path was taken. Bytes between pos_ and len_
 * must be taken before fill(), which discards them.
 */
#include "platform/fd_source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <limits>
#include <utility>

#include "platform/env.h"
#include "platform/host_file.h"
#include "platform/stop_signal.h"

namespace tolbek {

FdSource::FdSource(int fd, long long lengthAtOpen) : fd_(fd), failed_(fd < 0) {
  if (fd_ >= 0 && lengthAtOpen >= 0) {
    lengthAtOpen_ = lengthAtOpen;
    left_ = static_cast<uint64_t>(lengthAtOpen);
  }
}

// Members are initialised in the order of their declaration, so fd_ is copied out of kept before
// the move into kept_ empties it.
FdSource::FdSource(std::shared_ptr<const int> kept, long long length)
    : fd_(kept ? *kept : -1), failed_(fd_ < 0), kept_(std::move(kept)) {
  if (fd_ >= 0 && length >= 0) {
    lengthAtOpen_ = length;
    left_ = static_cast<uint64_t>(length);
  }
}

FdSource::~FdSource() { close(); }

std::size_t FdSource::readBlock(char* out, std::size_t n) {
  if (!kept_) return readSome(fd_, out, n, failed_);
  int error = 0;
  std::size_t got = readAt(fd_, out, n, filled_, error);
  if (error != 0) failed_ = true;
  return got;
}

long long FdSource::regularLength(int fd) {
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<long long>(st.st_size);
}

bool FdSource::fill() {
  pos_ = 0;
  len_ = 0;
  if (fd_ < 0) return false;
  if (pendingStopSignal() != 0) {
    // A stopped run reads nothing more: what it has not seen stays unserved.
    failed_ = true;
    return false;
  }
  // With 10 bytes left to the limit only 10 are asked for; with none left no read is made, which
  // the caller sees as the end.
  std::size_t want = left_ < sizeof buf_ ? static_cast<std::size_t>(left_) : sizeof buf_;
  len_ = want == 0 ? 0 : readBlock(buf_, want);
  left_ -= len_;
  filled_ += len_;
  return len_ > 0;
}

std::size_t FdSource::read(char* out, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    if (pos_ == len_) {
      std::size_t want = n - done;
      // After a stop signal this path is passed over, so that fill() below sets failed_ and ends
      // the loop.
      if (want >= sizeof buf_ && fd_ >= 0 && pendingStopSignal() == 0) {
        // A large read goes straight into the caller's memory.
        if (want > left_) want = static_cast<std::size_t>(left_);
        std::size_t got = want == 0 ? 0 : readBlock(out + done, want);
        left_ -= got;
        filled_ += got;
        if (got == 0) break;
        done += got;
        continue;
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

void FdSource::dropAvailable() {
  // With filled_ at 100 and 30 of the buffered bytes untaken, position() is 70; filled_ becomes 70
  // and the buffer empty, so it still is.
  filled_ -= len_ - pos_;
  pos_ = len_ = 0;
}

bool FdSource::skip(uint64_t n) {
  std::size_t buffered = len_ - pos_;
  if (n <= buffered) {
    pos_ += static_cast<std::size_t>(n);
    return true;
  }
  // The bytes up to filled_ have already been read, so only the rest is stepped over: with 30
  // buffered, skip(100) goes 70 further.
  uint64_t beyond = n - buffered;
  pos_ = len_ = 0;
  if (fd_ < 0) return true;  // nothing to read there anyway
  if (kept_) {
    // Reads go by offset: the descriptor's own position is never used.
    filled_ += beyond;
    left_ = beyond < left_ ? left_ - beyond : 0;
    return true;
  }
  // The host offset is signed: a step it cannot hold lands past any end.
  constexpr uint64_t kMaxStep = static_cast<uint64_t>(std::numeric_limits<off_t>::max());
  off_t here = ::lseek(fd_, 0, SEEK_CUR);
  if (here < 0 || beyond > kMaxStep - static_cast<uint64_t>(here) ||
      ::lseek(fd_, static_cast<off_t>(beyond), SEEK_CUR) < 0) {
    return false;
  }
  filled_ += beyond;
  left_ = beyond < left_ ? left_ - beyond : 0;
  return true;
}

bool FdSource::seekTo(uint64_t offset) {
  pos_ = len_ = 0;
  if (fd_ < 0 || (!kept_ && ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0)) {
    failed_ = true;
    return false;
  }
  filled_ = offset;
  left_ = offset < left_ ? left_ - offset : 0;
  return true;
}

void FdSource::close() {
  // A kept descriptor is its owner's to close; only the reference is let go. Setting fd_ to -1
  // lets the destructor call this again without a second close.
  if (fd_ >= 0 && !kept_) ::close(fd_);
  kept_.reset();
  fd_ = -1;
}

void FdSource::limitTo(long long length) {
  if (length >= 0 && static_cast<uint64_t>(length) < left_) left_ = static_cast<uint64_t>(length);
}

uint64_t FdSource::length() const {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0 || st.st_size < 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

std::optional<FileIdentity> FdSource::identity() const {
  if (fd_ < 0) return std::nullopt;
  return identifyOpenFile(fd_);
}

}  // namespace tolbek
