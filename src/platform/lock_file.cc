#include "platform/lock_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/ascii.h"
#include "platform/host_file.h"

namespace tolbek {

namespace {

constexpr char kOwnerStem[] = "tolbek ";

std::string ownerText(pid_t pid) { return kOwnerStem + std::to_string(pid) + "\n"; }

/// The process id that a lock file of this program names; 0 for any other.
pid_t lockOwner(const std::string& hostPath) {
  int fd = ::open(hostPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[32];
  bool failed = false;
  std::size_t n = readSome(fd, buf, sizeof buf, failed);
  ::close(fd);
  std::string_view text(buf, n);
  std::string_view stem(kOwnerStem);
  if (text.size() <= stem.size() || text.substr(0, stem.size()) != stem || text.back() != '\n') {
    return 0;
  }
  long pid = 0;
  for (char c : text.substr(stem.size(), text.size() - stem.size() - 1)) {
    if (!isDigit(c) || pid > 100000000) return 0;
    pid = pid * 10 + (c - '0');
  }
  return static_cast<pid_t>(pid);
}

/// Creates the lock file the plain way: a kill between the create and the
/// write leaves an empty lock, which then looks like another program's.
bool createLockPlainly(const std::string& hostPath, const std::string& text) {
  int fd = ::open(hostPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool written = writeAll(fd, text.data(), text.size());
  if (::close(fd) != 0) written = false;
  if (!written) {
    ::unlink(hostPath.c_str());
    errno = EIO;
  }
  return written;
}

/// Creates the lock file, which must not exist yet; false with errno set.
/// It is written unnamed first and then linked under its name, so it
/// appears with its content or not at all; where the file system cannot do
/// that, it is made the plain way.
bool createLock(const std::string& hostPath) {
  const std::string text = ownerText(::getpid());
  std::size_t slash = hostPath.rfind('/');
  std::string dir = slash == std::string::npos ? "." : hostPath.substr(0, slash + 1);
  int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0) return createLockPlainly(hostPath, text);
  bool written = writeAll(fd, text.data(), text.size());
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  int linked = written
                   ? ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, hostPath.c_str(), AT_SYMLINK_FOLLOW)
                   : -1;
  int linkError = errno;
  ::close(fd);
  if (linked == 0) return true;
  if (written && linkError == EEXIST) {
    errno = EEXIST;
    return false;
  }
  return createLockPlainly(hostPath, text);
}

/// A lock that nobody holds any more: older than an hour, or made by a
/// tolbek process that has ended (a run that was killed).
bool isLeftOver(const std::string& hostPath) {
  struct stat st;
  if (::lstat(hostPath.c_str(), &st) != 0) return false;
  if (std::time(nullptr) - st.st_mtime > kStaleLockSeconds) return true;
  pid_t owner = lockOwner(hostPath);
  return owner > 0 && owner != ::getpid() && ::kill(owner, 0) != 0 && errno == ESRCH;
}

}  // namespace

LockTry takeHostLock(const std::string& hostPath) {
  if (createLock(hostPath)) return LockTry::kTaken;
  if (errno != EEXIST) return LockTry::kFailed;
  if (!isLeftOver(hostPath)) return LockTry::kBusy;
  // Another program may take it over at the same moment: whoever creates
  // it anew holds it.
  if (::unlink(hostPath.c_str()) != 0 && errno != ENOENT) return LockTry::kBusy;
  if (createLock(hostPath)) return LockTry::kTakenOver;
  return errno == EEXIST ? LockTry::kBusy : LockTry::kFailed;
}

void releaseHostLock(const std::string& hostPath) {
  if (lockOwner(hostPath) == ::getpid()) ::unlink(hostPath.c_str());
}

}  // namespace tolbek
