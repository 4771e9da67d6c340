/*
 * Gathers bytes in buf_ and passes them to writeAll in blocks. write, flush and copyFrom share
 * failed_, which once set makes them refuse further bytes. A block that fails partway adds nothing
 * to sent_.
 */
#include "platform/fd_sink.h"

#include <fcntl.h>

#include <cstring>

#include "platform/host_file.h"
#include "platform/stop_signal.h"

namespace tolbek {

bool FdSink::stopped() {
  if (stopsOnSignal_ && pendingStopSignal() != 0) failed_ = true;
  return failed_;
}

void FdSink::write(const char* data, std::size_t n) {
  if (n >= sizeof buf_ && !failed_) {
    // A large block goes out at once, after what is buffered, without the
    // copy into the buffer.
    if (len_ > 0 && !flush()) return;
    if (!stopped() && !writeAll(fd_, data, n)) failed_ = true;
    if (!failed_) sent_ += n;
    return;
  }
  while (n > 0 && !failed_) {
    // A buffer filled exactly, say by 10000 and then 6384 bytes, stays until more arrive or
    // flush() is called.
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
  if (!writeAll(fd_, buf_, len_)) failed_ = true;
  if (!failed_) sent_ += len_;
  len_ = 0;
  return !failed_;
}

bool FdSink::copyFrom(int in, uint64_t offset, uint64_t n, CopyWay way) {
  // Flushing first keeps the bytes in order and frees buf_, which copyBytes then borrows to carry
  // data.
  if (!flush()) return false;
  way.stopsOnSignal = stopsOnSignal_;
  if (fdFlags_ == -1) fdFlags_ = ::fcntl(fd_, F_GETFL);
  int error = 0;
  if (copyBytes(in, offset, fd_, fdFlags_, n, buf_, sizeof buf_, way, error) != n) failed_ = true;
  if (!failed_) sent_ += n;
  return !failed_;
}

}  // namespace tolbek
