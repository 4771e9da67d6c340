// Host file opening with the type checks that keep the server from reading
// devices or blocking on FIFOs, and the retried reads and writes.
#include "platform/host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/stop_signal.h"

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

namespace {

/// Bytes copied in one step: between two steps the copy looks for a stop
/// signal and starts the writeback.
constexpr uint64_t kCopyStep = uint64_t{8} << 20;
/// Copies shorter than this leave the writeback to the kernel: many small
/// writes go to the disk better together.
constexpr uint64_t kWritebackFrom = uint64_t{4} << 20;

/// True for the failures of copy_file_range that only say the kernel cannot
/// copy between these two files (another file system, an older kernel, a
/// file that is no regular one).
bool kernelCannotCopy(int error) {
  return error == EXDEV || error == ENOSYS || error == EINVAL || error == EOPNOTSUPP ||
         error == EBADF;
}

}  // namespace

uint64_t copyBytes(int in, uint64_t offset, int out, int outFlags, uint64_t n, char* buffer,
                   std::size_t room, const CopyWay& way, int& error) {
  error = 0;
  bool inKernel = way.inKernel;
  // copy_file_range refuses a descriptor that appends: for the time of the
  // copy it writes at the file's end, named explicitly.
  const int flags = outFlags == -1 ? ::fcntl(out, F_GETFL) : outFlags;
  off_t outAt = -1;
  bool appendOff = false;
  if (inKernel && flags >= 0 && (flags & O_APPEND) != 0) {
    outAt = ::lseek(out, 0, SEEK_END);
    appendOff = outAt >= 0 && ::fcntl(out, F_SETFL, flags & ~O_APPEND) == 0;
    if (!appendOff) inKernel = false;
  }
  auto restoreAppend = [&] {
    if (appendOff) (void)::fcntl(out, F_SETFL, flags);
    appendOff = false;
  };
  const bool writeback = way.startWriteback && n >= kWritebackFrom;
  uint64_t done = 0;
  while (done < n) {
    if (way.stopsOnSignal && pendingStopSignal() != 0) break;
    const uint64_t step = n - done < kCopyStep ? n - done : kCopyStep;
    uint64_t got = 0;
    if (inKernel) {
      loff_t from = static_cast<loff_t>(offset + done);
      loff_t to = static_cast<loff_t>(outAt);
      ssize_t r = ::copy_file_range(in, &from, out, appendOff ? &to : nullptr,
                                    static_cast<std::size_t>(step), 0);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 && kernelCannotCopy(errno)) {
        // The rest goes through the buffer, at the end again when out appends.
        restoreAppend();
        inKernel = false;
        continue;
      }
      if (r < 0) error = errno;
      if (r <= 0) break;
      got = static_cast<uint64_t>(r);
      if (appendOff) outAt += r;
    } else {
      while (got < step) {
        const std::size_t want = step - got < room ? static_cast<std::size_t>(step - got) : room;
        const std::size_t read = readAt(in, buffer, want, offset + done + got, error);
        if (read > 0 && !writeAll(out, buffer, read)) {
          error = errno == 0 ? EIO : errno;
          break;
        }
        got += read;
        if (read < want) break;
      }
    }
    if (writeback && got > 0) {
      const off_t end = appendOff ? outAt : ::lseek(out, 0, SEEK_CUR);
      if (end >= static_cast<off_t>(got)) {
        (void)::sync_file_range(out, end - static_cast<off_t>(got), static_cast<off_t>(got),
                                SYNC_FILE_RANGE_WRITE);
      }
    }
    done += got;
    if (got < step) break;
  }
  restoreAppend();
  return done;
}

}  // namespace tolbek
