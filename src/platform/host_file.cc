// Host file opening with the type checks that keep the server from reading
// devices or blocking on FIFOs, and the retried reads and writes.
#include "platform/host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tolbek {

namespace {

constexpr char kCtrlZ = 0x1A;

/// Fails with the reason of the last system call.
int failWithErrno(OpenFailure& why) {
  why = OpenFailure::fromErrno(errno);
  return -1;
}

int failNotRegular(OpenFailure& why) {
  why = OpenFailure{OpenError::kNotRegular, ""};
  return -1;
}

/// Checks an open descriptor: still a regular file (the entry may have been
/// swapped since it was looked at). Closes it on failure. The O_NONBLOCK of
/// the open stays: it means nothing to the reads and writes of a regular
/// file, and only regular files pass.
int checkOpened(int fd, struct stat& st, OpenFailure& why) {
  if (::fstat(fd, &st) != 0) {
    why = OpenFailure::fromErrno(errno);
    ::close(fd);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return failNotRegular(why);
  }
  return fd;
}

}  // namespace

int openRegularForReading(const char* path, OpenFailure& why, long long* length, bool knownRegular,
                          struct stat* opened) {
  struct stat st;
  // Looked at first, so that a FIFO is never opened at all.
  if (!knownRegular) {
    if (::stat(path, &st) != 0) return failWithErrno(why);
    if (!S_ISREG(st.st_mode)) return failNotRegular(why);
  }
  int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return failWithErrno(why);
  if (checkOpened(fd, st, why) < 0) return -1;
  if (length != nullptr) *length = static_cast<long long>(st.st_size);
  if (opened != nullptr) *opened = st;
  return fd;
}

int openFoundForReading(int dirFd, const char* name, OpenFailure& why, long long& length) {
  int fd = ::openat(dirFd, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return failWithErrno(why);
  struct stat st;
  if (checkOpened(fd, st, why) < 0) return -1;
  length = static_cast<long long>(st.st_size);
  return fd;
}

int openForWriting(const char* path, bool append, bool stripEndMark, long long& startLength,
                   OpenFailure& why, bool knownRegular) {
  startLength = -1;
  struct stat st;
  if (!knownRegular && ::stat(path, &st) == 0 && !S_ISREG(st.st_mode)) return failNotRegular(why);
  int common = O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  int fd;
  bool canRead = false;
  if (append) {
    // Read access is only needed to look at a final Ctrl-Z.
    fd = ::open(path, O_RDWR | O_APPEND | common, 0666);
    canRead = fd >= 0;
    if (fd < 0) fd = ::open(path, O_WRONLY | O_APPEND | common, 0666);
  } else {
    fd = ::open(path, O_WRONLY | O_TRUNC | common, 0666);
  }
  if (fd < 0) return failWithErrno(why);
  if (checkOpened(fd, st, why) < 0) return -1;
  long long length = static_cast<long long>(st.st_size);
  if (stripEndMark && canRead && length > 0) {
    char last = 0;
    if (::pread(fd, &last, 1, static_cast<off_t>(length - 1)) == 1 && last == kCtrlZ) {
      if (::ftruncate(fd, static_cast<off_t>(length - 1)) != 0) {
        // Replies written behind the end mark would never be read.
        why = OpenFailure::fromErrno(errno);
        ::close(fd);
        return -1;
      }
      --length;
    }
  }
  startLength = length;
  return fd;
}

std::optional<FileIdentity> identifyOpenFile(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return identityOf(st);
}

FileIdentity identityOf(const struct stat& st) {
  FileIdentity id;
  id.device = static_cast<uint64_t>(st.st_dev);
  id.inode = static_cast<uint64_t>(st.st_ino);
  id.size = static_cast<uint64_t>(st.st_size);
  id.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return id;
}

std::size_t readSome(int fd, void* out, std::size_t n, bool& failed) {
  for (;;) {
    ssize_t got = ::read(fd, out, n);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno == EINTR) continue;
    failed = true;
    return 0;
  }
}

std::size_t readAt(int fd, void* out, std::size_t n, uint64_t offset, int& error) {
  char* p = static_cast<char*>(out);
  std::size_t got = 0;
  error = 0;
  while (got < n) {
    ssize_t r = ::pread(fd, p + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) error = errno;
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  return got;
}

bool writeAll(int fd, const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < n) {
    ssize_t put = ::write(fd, p + done, n - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace tolbek
