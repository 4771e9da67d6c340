/*
 * Opens input that can be read at any offset, and makes new files that get their final name only
 * at the end. HostInput::open copies a standard input that is no regular file into an unnamed
 * temporary one, so that its readAt can work by offset. A HostNewFile is used in the order create,
 * write, giveName: the bytes go to a temporary file in the target directory, which giveName closes
 * and then links or renames. Failures leave their text in error.
 */
#include "platform/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/host_file.h"

namespace tolbek {

namespace {

std::string reason(int error) { return std::strerror(error); }

std::string inDirectory(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  return directory.back() == '/' ? directory + name : directory + "/" + name;
}

// An unnamed file for a copy of standard input, in $TMPDIR or /tmp.
int unnamedTemporary(std::string& error) {
  const char* dir = std::getenv("TMPDIR");
  std::string where = dir && *dir ? dir : "/tmp";
  int fd = -1;
#ifdef O_TMPFILE
  // Not every file system supports O_TMPFILE. When this open fails, mkstemp below makes a named
  // file whose name is removed at once, so either way the file vanishes when its descriptor is
  // closed.
  fd = ::open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
#endif
  std::string pattern = inDirectory(where, ".tolbek-decode-XXXXXX");
  // mkstemp writes the name it chose over the X characters, so pattern must be writable and
  // afterwards holds the real path.
  fd = ::mkstemp(pattern.data());
  if (fd < 0) {
    error = "cannot make a temporary file in " + where + ": " + reason(errno);
    return -1;
  }
  ::unlink(pattern.c_str());
  return fd;
}

}  // namespace

HostInput::~HostInput() {
  // Descriptor 0 is standard input, which stays open for the rest of the process.
  if (fd_ > 0) ::close(fd_);
}

std::unique_ptr<HostInput> HostInput::open(const std::string& path, std::string& error) {
  if (path == "-") {
    struct stat st;
    if (::fstat(0, &st) != 0) {
      error = reason(errno);
      return nullptr;
    }
    if (S_ISREG(st.st_mode)) {
      // A redirected file is read in place, and its current position becomes base_: when 100 bytes
      // were consumed before, offset 5 here means byte 105 of the file.
      off_t at = ::lseek(0, 0, SEEK_CUR);
      return std::unique_ptr<HostInput>(new HostInput(0, at > 0 ? static_cast<uint64_t>(at) : 0));
    }
    int fd = unnamedTemporary(error);
    if (fd < 0) return nullptr;
    char buffer[65536];
    for (;;) {
      bool failed = false;
      std::size_t n = readSome(0, buffer, sizeof buffer, failed);
      if (failed) {
        error = reason(errno);
        ::close(fd);
        return nullptr;
      }
      if (n == 0) break;
      if (!writeAll(fd, buffer, n)) {
        error = "cannot keep a copy of it: " + reason(errno);
        ::close(fd);
        return nullptr;
      }
    }
    return std::unique_ptr<HostInput>(new HostInput(fd, 0));
  }
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    error = reason(errno);
    return nullptr;
  }
  // Checked before the open, which would report a directory only as not being a regular file.
  if (S_ISDIR(st.st_mode)) {
    error = reason(EISDIR);
    return nullptr;
  }
  OpenFailure why;
  int fd = openRegularForReading(path.c_str(), why);
  if (fd < 0) {
    error = why.error == OpenError::kNotRegular || !S_ISREG(st.st_mode) ? "not a regular file"
                                                                        : why.systemText;
    return nullptr;
  }
  return std::unique_ptr<HostInput>(new HostInput(fd, 0));
}

bool HostInput::readAt(uint64_t offset, char* out, std::size_t n, std::size_t& got,
                       std::string& error) {
  int failure = 0;
  // Meeting the end of the file is no failure: the result is true, with got smaller than n.
  got = tolbek::readAt(fd_, out, n, base_ + offset, failure);
  if (failure == 0) return true;
  error = reason(failure);
  return false;
}

bool makeHostDirectories(const std::string& path, std::string& error) {
  std::string so_far;
  std::size_t pos = 0;
  // Each pass makes a longer prefix: "a/b/c" gives "a", "a/b" and "a/b/c". A leading slash gives
  // an empty prefix, which is skipped. Directories made before a failure stay.
  while (pos <= path.size()) {
    std::size_t slash = path.find('/', pos);
    if (slash == std::string::npos) slash = path.size();
    so_far = path.substr(0, slash);
    pos = slash + 1;
    if (so_far.empty() || so_far == "." || so_far == "..") continue;
    if (::mkdir(so_far.c_str(), 0777) == 0) continue;
    int why = errno;
    struct stat st;
    // An existing directory counts as made, also when reached through a link, since stat follows
    // it. Anything else in the way is reported as ENOTDIR.
    if (why == EEXIST && ::stat(so_far.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    error = "cannot make directory " + path + ": " + reason(why == EEXIST ? ENOTDIR : why);
    return false;
  }
  return true;
}

HostNewFile::~HostNewFile() {
  if (fd_ >= 0) ::close(fd_);
  // temporary_ is cleared once the file has its name, so this removes only a file that never got
  // one.
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

std::unique_ptr<HostNewFile> HostNewFile::create(const std::string& directory, std::string& error) {
  std::string pattern = inDirectory(directory, ".tolbek-decode-XXXXXX");
  int fd = ::mkstemp(pattern.data());
  if (fd < 0) {
    error = reason(errno);
    return nullptr;
  }
  // The permissions of any new file: 0666 less the umask.
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return std::unique_ptr<HostNewFile>(new HostNewFile(fd, directory, std::move(pattern)));
}

bool HostNewFile::write(const char* data, std::size_t n, std::string& error) {
  if (writeAll(fd_, data, n)) return true;
  error = errno ? reason(errno) : reason(EIO);
  return false;
}

HostNewFile::Naming HostNewFile::giveName(const std::string& name, bool replace,
                                          std::string& error) {
  // Closing can report a write error that was held back until then, so it comes before the naming
  // and a failure leaves the name untouched. fd_ becomes -1 either way, so the destructor does not
  // close the number again.
  if (::close(fd_) != 0) {
    fd_ = -1;
    error = reason(errno);
    return Naming::kFailed;
  }
  fd_ = -1;
  std::string path = inDirectory(directory_, name);
  struct stat st;
  // lstat does not follow links, so a link to a directory counts as an ordinary entry here.
  if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    error = reason(EISDIR);
    return Naming::kFailed;
  }
  if (replace) {
    // The rename replaces an existing entry in one step: path names the old file or the complete
    // new one.
    if (::rename(temporary_.c_str(), path.c_str()) != 0) {
      error = reason(errno);
      return Naming::kFailed;
    }
    temporary_.clear();
    return Naming::kNamed;
  }
  // A second name for the file, which fails when the name is taken.
  if (::link(temporary_.c_str(), path.c_str()) != 0) {
    int why = errno;
    // temporary_ is still set here, so the destructor discards the new file.
    if (why == EEXIST) return Naming::kExists;
    bool noLinks = why == EPERM || why == EOPNOTSUPP || why == EMLINK;
    if (!noLinks) {
      error = reason(why);
      return Naming::kFailed;
    }
    // A file system without links: looked at, then renamed.
    if (::lstat(path.c_str(), &st) == 0) return Naming::kExists;
    if (::rename(temporary_.c_str(), path.c_str()) != 0) {
      error = reason(errno);
      return Naming::kFailed;
    }
    temporary_.clear();
    return Naming::kNamed;
  }
  ::unlink(temporary_.c_str());
  temporary_.clear();
  return Naming::kNamed;
}

}  // namespace tolbek
