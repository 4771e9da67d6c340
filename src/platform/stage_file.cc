// The stage of the requests' replies and the record file of the run's
// progress: the two scratch files that keep a run's replies whole.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/env.h"
#include "platform/host_file.h"

namespace tolbek {

StageFile::StageFile(int fd) : fd_(fd) {}

StageFile::~StageFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<TextWriter> StageFile::restart() {
  // The next request's replies overwrite the stage from its start; its size
  // is where they end, so it is never cut (which costs the file system more).
  if (fd_ < 0 || ::lseek(fd_, 0, SEEK_SET) != 0) return nullptr;
  return extend();
}

std::unique_ptr<TextWriter> StageFile::extend() {
  if (fd_ < 0) return nullptr;
  // The stream writes through the stage's own descriptor, which stays open
  // for the run, at its position; it stops as a file's stream does on a
  // stop signal.
  auto stream = std::make_unique<TextWriter>(fd_, 0, false, true);
  stream->setNameNeeded(false);
  return stream;
}

uint64_t StageFile::size() const {
  off_t end = fd_ < 0 ? -1 : ::lseek(fd_, 0, SEEK_CUR);
  return end < 0 ? 0 : static_cast<uint64_t>(end);
}

bool StageFile::copyTo(TextWriter& target) { return copyTo(target, size()); }

bool StageFile::copyTo(TextWriter& target, uint64_t total) {
  if (fd_ < 0) return false;
  // Copied in the kernel where it can; the bytes start on their way to the
  // disk at once, as the run's end waits for them there anyway.
  CopyWay way;
  way.startWriteback = true;
  return target.copyFromDescriptor(fd_, 0, total, way) && target.flush();
}

RecordFile::RecordFile(int fd) : fd_(fd) {
  if (std::optional<FileIdentity> id = identifyOpenFile(fd_)) identity_ = *id;
  previous_.resize(kRoom);
  int error = 0;  // what could be read is the previous record
  previous_.resize(readAt(fd_, previous_.data(), kRoom, 0, error));
}

RecordFile::~RecordFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool RecordFile::store(std::string_view record) {
  if (fd_ < 0 || record.size() > kRoom) return false;
  // Always the whole room in one write at the start of the file, within one
  // page: a process killed at any instant leaves one record or the other.
  char block[kRoom];
  std::memcpy(block, record.data(), record.size());
  std::memset(block + record.size(), ' ', kRoom - record.size());
  for (;;) {
    ssize_t put = ::pwrite(fd_, block, kRoom, 0);
    if (put < 0 && errno == EINTR) continue;
    return put == static_cast<ssize_t>(kRoom);
  }
}

}  // namespace tolbek
