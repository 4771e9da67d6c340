// PosixEnv: the DOS services on a POSIX host.
#include "platform/posix_env.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <type_traits>

#include "platform/ascii.h"
#include "platform/dir_search.h"
#include "platform/dos_path.h"
#include "platform/host_file.h"
#include "platform/lock_file.h"
#include "platform/stop_signal.h"

namespace tolbek {

namespace {

constexpr int kConsoleFd = 1;
constexpr char kScratchStem[] = ".tolbek-";

bool isLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// Reads exactly `count` decimal digits from text (at most 18, so that the
// value fits).
bool readDigits(const char* text, std::size_t count, int64_t& value) {
  value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (!isDigit(text[i])) return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

namespace {

constexpr int kStandardOutputFd = 1;
constexpr int kStandardErrorFd = 2;

bool writeToStandardStream(int fd, std::string_view text) {
  return writeAll(fd, text.data(), text.size());
}

}  // namespace

bool writeStandardOutput(std::string_view text) {
  return writeToStandardStream(kStandardOutputFd, text);
}

bool writeStandardError(std::string_view text) {
  return writeToStandardStream(kStandardErrorFd, text);
}

std::optional<CalendarDate> fixedDateFromEnvironment() {
  const char* text = ::getenv("TOLBEK_DATE");
  if (text == nullptr || std::strlen(text) != 10 || text[4] != '-' || text[7] != '-') {
    return std::nullopt;
  }
  int64_t year, month, day;
  if (!readDigits(text, 4, year) || !readDigits(text + 5, 2, month) ||
      !readDigits(text + 8, 2, day)) {
    return std::nullopt;
  }
  CalendarDate d{static_cast<int>(year), static_cast<int>(month), static_cast<int>(day)};
  if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > daysInMonth(d.year, d.month)) {
    return std::nullopt;
  }
  return d;
}

namespace {

/// The environment variable name as a number of 1 to maxDigits decimal
/// digits and nothing else; nullopt when it is unset or not such a number.
std::optional<int64_t> numberFromEnvironment(const char* name, std::size_t maxDigits) {
  const char* text = ::getenv(name);
  if (text == nullptr) return std::nullopt;
  std::size_t length = std::strlen(text);
  if (length == 0 || length > maxDigits) return std::nullopt;
  int64_t value = 0;
  if (!readDigits(text, length, value)) return std::nullopt;
  return value;
}

}  // namespace

std::optional<int64_t> fixedClockFromEnvironment() {
  return numberFromEnvironment("TOLBEK_CLOCK", 18);
}

std::optional<unsigned> lockWaitFromEnvironment() {
  std::optional<int64_t> seconds = numberFromEnvironment("TOLBEK_LOCK_WAIT", 6);
  if (!seconds) return std::nullopt;
  return static_cast<unsigned>(*seconds);
}

PosixEnv::PosixEnv(std::optional<CalendarDate> fixedToday, std::optional<int64_t> fixedClock)
    : fixedToday_(fixedToday), fixedClock_(fixedClock), console_(kConsoleFd, -1, false) {
  // Console output to a reader that is gone is dropped (the console stream
  // fails); every request is still served.
  ::signal(SIGPIPE, SIG_IGN);
  console_.setFlushEachWrite(true);
}

PosixEnv::~PosixEnv() { (void)console_.flush(); }

PathState PosixEnv::pathState(std::string_view dosPath) {
  std::string host;
  bool regular;
  if (!resolveDosPath(dosPath, host, &dirCache_, regular) || host.empty()) {
    return PathState::kMissing;
  }
  if (regular) return PathState::kRegular;  // resolution looked at it already
  struct stat st;
  if (::stat(host.c_str(), &st) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? PathState::kMissing : PathState::kUnreachable;
  }
  return S_ISREG(st.st_mode) ? PathState::kRegular : PathState::kNotRegular;
}

namespace {

/// The one way every open goes: the DOS path resolved to a host path (a
/// path that names no host file counts as missing), the host open, the
/// stream made over its descriptor (and given the file's length at opening
/// when it takes one).
template <typename Stream, typename HostOpen>
Opened<Stream> openResolved(std::string_view dosPath, DirCache* cache, HostOpen hostOpen) {
  std::string host;
  bool regular;
  if (!resolveDosPath(dosPath, host, cache, regular)) {
    return Opened<Stream>::failed(OpenFailure{OpenError::kMissing, ""});
  }
  OpenFailure why;
  long long startLength = -1;
  int fd = hostOpen(host.c_str(), regular, startLength, why);
  if (fd < 0) return Opened<Stream>::failed(std::move(why));
  if constexpr (std::is_constructible_v<Stream, int, long long>) {
    return Opened<Stream>(std::make_unique<Stream>(fd, startLength));
  } else {
    return Opened<Stream>(std::make_unique<Stream>(fd));
  }
}

int openForReading(const char* host, bool regular, long long& length, OpenFailure& why) {
  return openRegularForReading(host, why, &length, regular);
}
int openEmptied(const char* host, bool regular, long long& startLength, OpenFailure& why) {
  return openForWriting(host, false, false, startLength, why, regular);
}
int openAppending(const char* host, bool regular, long long& startLength, OpenFailure& why) {
  return openForWriting(host, true, true, startLength, why, regular);
}

}  // namespace

Opened<TextReader> PosixEnv::openTextRead(std::string_view dosPath) {
  return openResolved<TextReader>(dosPath, &dirCache_, openForReading);
}

Opened<TextReader> PosixEnv::openFoundText(const FoundPlace& place, std::string_view dosPath) {
  if (place.empty()) return openTextRead(dosPath);
  OpenFailure why;
  long long length = -1;
  int fd = openFoundForReading(*place.directory, place.hostName.c_str(), why, length);
  if (fd < 0) return Opened<TextReader>::failed(std::move(why));
  return Opened<TextReader>(std::make_unique<TextReader>(fd, length));
}

namespace {

/// True when two looks show the same file with the same rights: only its
/// content (and so its times) may differ. A change of owner, mode or access
/// list also moves the change time.
bool sameFileAndRights(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mode == b.st_mode &&
         a.st_uid == b.st_uid && a.st_gid == b.st_gid && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
         a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

}  // namespace

Opened<TextReader> PosixEnv::openTextReread(std::string_view dosPath) {
  // Only a name of the working directory, which resolves to itself when it
  // is there as written: then a look at that name tells what an open takes.
  if (dosPath.empty() || dosPath == "." || dosPath == ".." || hasControlByte(dosPath) ||
      !splitDosPath(dosPath).dir.empty()) {
    return openTextRead(dosPath);
  }
  const std::string host(dosPath);
  struct stat look;
  if (::lstat(host.c_str(), &look) != 0 || !S_ISREG(look.st_mode)) {
    reread_.reset();
    return openTextRead(dosPath);
  }
  if (reread_ && reread_->host == host && sameFileAndRights(reread_->look, look)) {
    return Opened<TextReader>(std::make_unique<TextReader>(reread_->fd, look.st_size));
  }
  reread_.reset();
  OpenFailure why;
  long long length = -1;
  struct stat opened;
  int fd = openRegularForReading(host.c_str(), why, &length, true, &opened);
  if (fd < 0) return Opened<TextReader>::failed(std::move(why));
  if (!sameFileAndRights(opened, look)) {
    // Changed since the look: read this once, keep nothing.
    return Opened<TextReader>(std::make_unique<TextReader>(fd, length));
  }
  auto kept = std::shared_ptr<const int>(new int(fd), [](const int* d) {
    ::close(*d);
    delete d;
  });
  reread_ = RereadFile{host, kept, opened};
  return Opened<TextReader>(std::make_unique<TextReader>(std::move(kept), length));
}

Opened<TextWriter> PosixEnv::openTextWrite(std::string_view dosPath) {
  return openResolved<TextWriter>(dosPath, &dirCache_, openEmptied);
}

Opened<TextWriter> PosixEnv::openTextAppend(std::string_view dosPath) {
  return openResolved<TextWriter>(dosPath, &dirCache_, openAppending);
}

Opened<ByteReader> PosixEnv::openBytes(std::string_view dosPath) {
  return openResolved<ByteReader>(dosPath, &dirCache_, openForReading);
}

std::unique_ptr<DirSearch> PosixEnv::findFiles(std::string_view dosPattern, uint8_t attributes) {
  return startDirSearch(dosPattern, attributes, &dirCache_);
}

bool PosixEnv::removeFile(std::string_view dosPath) {
  std::string host;
  if (!resolveDosPath(dosPath, host, &dirCache_) || host.empty()) return false;
  return ::unlink(host.c_str()) == 0;
}

CalendarDate PosixEnv::today() {
  if (fixedToday_) return *fixedToday_;
  std::time_t now = std::time(nullptr);
  struct tm t;
  if (localtime_r(&now, &t) == nullptr) return {};
  return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday};
}

int64_t PosixEnv::now() {
  if (fixedClock_) return *fixedClock_;
  return static_cast<int64_t>(std::time(nullptr));
}

TextWriter& PosixEnv::console() { return console_; }

std::string PosixEnv::makeScratchDir(std::string_view parentPrefix) {
  std::string host;
  if (!parentPrefix.empty()) {
    if (!resolveDosPath(parentPrefix, host, &dirCache_)) return "";
    if (!host.empty() && host.back() != '/') host += '/';
  }
  std::string name = host + kScratchStem + "XXXXXX";
  if (::mkdtemp(name.data()) == nullptr) return "";
  std::string prefix = std::string(parentPrefix) + name.substr(host.size()) + "/";
  // Private to the server: the names put there need no looking up.
  dirCache_.keepPrefix(prefix, name + "/", true);
  return prefix;
}

bool PosixEnv::scratchPrefix(std::string_view prefix, std::string& host) {
  while (!prefix.empty() && isDosSeparator(prefix.back())) prefix.remove_suffix(1);
  // Only a directory of this class's naming: a wrong prefix must not touch another.
  std::string_view last = splitDosPath(prefix).last;
  if (last.substr(0, sizeof kScratchStem - 1) != kScratchStem) return false;
  return resolveDosPath(prefix, host, &dirCache_) && !host.empty();
}

bool PosixEnv::makeNamedScratchDir(std::string_view prefix) {
  std::string host;
  if (!scratchPrefix(prefix, host) || ::mkdir(host.c_str(), 0700) != 0) return false;
  if (!prefix.empty() && isDosSeparator(prefix.back()))
    dirCache_.keepPrefix(prefix, host + "/", true);
  return true;
}

namespace {

// Empties the directory open as fd, entries removed themselves and never
// followed; directories inside are emptied first, a few levels deep.
void emptyDirectory(int fd, int depth) {
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    ::close(fd);
    return;
  }
  while (struct dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    if (::unlinkat(fd, e->d_name, 0) == 0) continue;
    if (depth > 0) {
      int sub = ::openat(fd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) emptyDirectory(sub, depth - 1);
    }
    ::unlinkat(fd, e->d_name, AT_REMOVEDIR);
  }
  ::closedir(d);  // closes fd as well
}

}  // namespace

void PosixEnv::removeScratchDir(std::string_view prefix) {
  std::string host;
  if (!scratchPrefix(prefix, host)) return;
  dirCache_.forgetPrefixes(prefix);
  int fd = ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  emptyDirectory(fd, 3);
  ::rmdir(host.c_str());
}

namespace {

/// A new file only this user may read and write; never an existing one,
/// nor one through a link.
int createPrivately(const char* host, bool, long long&, OpenFailure& why) {
  int fd = ::open(host, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) why = OpenFailure::fromErrno(errno);
  return fd;
}

/// A regular file to read and write, created private when missing, never
/// through a link; its reads and writes block as a regular file's do.
int openForRecords(const char* host, bool, long long&, OpenFailure& why) {
  int fd = ::open(host, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) {
    why = OpenFailure::fromErrno(errno);
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    why = OpenFailure::fromErrno(errno);
  } else if (!S_ISREG(st.st_mode)) {
    why = OpenFailure{OpenError::kNotRegular, ""};
  } else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    why = OpenFailure::fromErrno(errno);
  }
  if (why.error == OpenError::kNone) return fd;
  ::close(fd);
  return -1;
}

}  // namespace

Opened<StageFile> PosixEnv::createStageFile(std::string_view dosPath) {
  return openResolved<StageFile>(dosPath, &dirCache_, createPrivately);
}

Opened<RecordFile> PosixEnv::openRecordFile(std::string_view dosPath) {
  return openResolved<RecordFile>(dosPath, &dirCache_, openForRecords);
}

std::optional<FileIdentity> PosixEnv::identifyFile(std::string_view dosPath) {
  std::string host;
  bool regular = false;
  struct stat st;
  if (!resolveDosPath(dosPath, host, &dirCache_, regular, &st) || host.empty()) {
    return std::nullopt;
  }
  // A regular file that resolution looked at needs no second look.
  if (!regular && ::stat(host.c_str(), &st) != 0) return std::nullopt;
  return identityOf(st);
}

bool PosixEnv::cutFile(std::string_view dosPath, const FileIdentity& expected, uint64_t length) {
  std::string host;
  if (!resolveDosPath(dosPath, host, &dirCache_) || host.empty()) return false;
  int fd = ::open(host.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool cut = false;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<uint64_t>(st.st_dev) == expected.device &&
      static_cast<uint64_t>(st.st_ino) == expected.inode) {
    cut = static_cast<uint64_t>(st.st_size) <= length ||
          ::ftruncate(fd, static_cast<off_t>(length)) == 0;
  }
  ::close(fd);
  return cut;
}

namespace {

// fsync of an open descriptor; a file system that cannot sync a directory
// (EINVAL) has nothing to put on storage.
bool syncOpen(int fd) {
  while (::fsync(fd) != 0) {
    if (errno == EINTR) continue;
    return errno == EINVAL;
  }
  return true;
}

}  // namespace

bool PosixEnv::syncFile(std::string_view dosPath) {
  std::string host;
  if (!resolveDosPath(dosPath, host, &dirCache_) || host.empty()) return false;
  int fd = ::open(host.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  // A device (such as /dev/null as the reply file) keeps nothing to sync.
  bool synced = ::fstat(fd, &st) == 0 && (!S_ISREG(st.st_mode) || syncOpen(fd));
  ::close(fd);
  return synced;
}

bool PosixEnv::syncDirectoryOf(std::string_view dosPath) {
  std::string_view dir = splitDosPath(dosPath).dir;
  std::string host = ".";
  if (!dir.empty() && (!resolveDosPath(dir, host, &dirCache_) || host.empty())) return false;
  int fd = ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool synced = syncOpen(fd);
  ::close(fd);
  return synced;
}

void PosixEnv::watchStopSignals() { tolbek::watchStopSignals(); }

int PosixEnv::stopSignal() { return pendingStopSignal(); }

LockTry PosixEnv::takeLockFile(std::string_view dosPath) {
  std::string host;
  if (!resolveDosPath(dosPath, host, &dirCache_) || host.empty()) return LockTry::kFailed;
  return takeHostLock(host);
}

void PosixEnv::releaseLockFile(std::string_view dosPath) {
  std::string host;
  if (resolveDosPath(dosPath, host, &dirCache_) && !host.empty()) releaseHostLock(host);
}

void PosixEnv::pause(unsigned milliseconds) {
  if (pendingStopSignal() != 0) return;
  struct timespec wait;
  wait.tv_sec = milliseconds / 1000;
  wait.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  // A stop signal interrupts the wait; the caller looks at stopSignal().
  (void)::nanosleep(&wait, nullptr);
}

}  // namespace tolbek
