#include "platform/fd_sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/host_file.h"
#include "platform/stop_signal.h"

namespace tolbek {

namespace {

/// Bytes written between two starts of the writeback.
constexpr uint64_t kWriteBackStep = uint64_t{8} << 20;

}  // namespace

bool FdSink::stopped() {
  if (stopsOnSignal_ && pendingStopSignal() != 0) failed_ = true;
  return failed_;
}

bool FdSink::readyFor(uint64_t n) {
  if (!moveOn_ || failed_ || sent_ + n <= moveAfter_) return !failed_;
  std::function<int(uint64_t)> moveOn = std::move(moveOn_);
  moveOn_ = nullptr;
  const int next = moveOn(sent_);
  if (next < 0) {
    failed_ = true;
    return false;
  }
  fd_ = next;
  fdFlags_ = -1;
  writeBackAt_ = sent_ + kWriteBackStep;
  return true;
}

void FdSink::writeBackIfDue() {
  if (failed_ || sent_ < writeBackAt_) return;
  // All of the file's dirty pages: cheap to ask, and none is waited for.
  (void)::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
  writeBackAt_ = sent_ + kWriteBackStep;
}

void FdSink::write(const char* data, std::size_t n) {
  if (n >= sizeof buf_ && !failed_) {
    // A large block goes out at once, after what is buffered, without the
    // copy into the buffer.
    if (len_ > 0 && !flush()) return;
    if (!stopped() && (!readyFor(n) || !writeAll(fd_, data, n))) failed_ = true;
    if (!failed_) sent_ += n;
    writeBackIfDue();
    return;
  }
  while (n > 0 && !failed_) {
    if (len_ == sizeof buf_ && !flush()) return;
    std::size_t take = sizeof buf_ - len_;
    if (take > n) take = n;
    std::memcpy(buf_ + len_, data, take);
    len_ += take;
    data += take;
    n -= take;
  }
}

bool FdSink::flush() {
  if (failed_ || stopped()) return false;
  if (!readyFor(len_) || !writeAll(fd_, buf_, len_)) failed_ = true;
  if (!failed_) sent_ += len_;
  len_ = 0;
  writeBackIfDue();
  return !failed_;
}

bool FdSink::copyFrom(int in, uint64_t offset, uint64_t n, CopyWay way) {
  if (!flush() || !readyFor(n)) return false;
  way.stopsOnSignal = stopsOnSignal_;
  if (fdFlags_ == -1) fdFlags_ = ::fcntl(fd_, F_GETFL);
  int error = 0;
  if (copyBytes(in, offset, fd_, fdFlags_, n, buf_, sizeof buf_, way, error) != n) failed_ = true;
  if (!failed_) sent_ += n;
  writeBackIfDue();
  return !failed_;
}

bool FdSink::takeBackTo(uint64_t mark) {
  if (failed_) return false;
  if (mark > taken()) {
    failed_ = true;
    return false;
  }
  if (mark >= sent_) {
    len_ = static_cast<std::size_t>(mark - sent_);
    return true;
  }
  len_ = 0;
  const uint64_t back = sent_ - mark;
  if (fdFlags_ == -1) fdFlags_ = ::fcntl(fd_, F_GETFL);
  bool done = false;
  if (fdFlags_ >= 0 && (fdFlags_ & O_APPEND) != 0) {
    // Every write went to the end (an in-kernel copy does not move the
    // descriptor's offset), so the end is where the bytes are taken from.
    struct stat st;
    done = ::fstat(fd_, &st) == 0 && static_cast<uint64_t>(st.st_size) >= back &&
           ::ftruncate(fd_, st.st_size - static_cast<off_t>(back)) == 0;
  } else if (fdFlags_ >= 0) {
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    done = at >= 0 && static_cast<uint64_t>(at) >= back &&
           ::lseek(fd_, at - static_cast<off_t>(back), SEEK_SET) >= 0;
  }
  if (!done) {
    failed_ = true;
    return false;
  }
  sent_ = mark;
  return true;
}

}  // namespace tolbek
