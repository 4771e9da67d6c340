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

#include "platform/dir_search.h"
#include "platform/dos_path.h"
#include "platform/host_file.h"

namespace tolbek {

namespace {

constexpr int kConsoleFd = 1;
constexpr char kScratchStem[] = ".tolbek-";

bool isLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// Reads exactly `count` digits from text at pos.
bool readDigits(const char* text, int count, int& value) {
  value = 0;
  for (int i = 0; i < count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

std::optional<CalendarDate> fixedDateFromEnvironment() {
  const char* text = ::getenv("TOLBEK_DATE");
  if (text == nullptr || std::strlen(text) != 10 || text[4] != '-' || text[7] != '-') {
    return std::nullopt;
  }
  CalendarDate d;
  if (!readDigits(text, 4, d.year) || !readDigits(text + 5, 2, d.month) ||
      !readDigits(text + 8, 2, d.day)) {
    return std::nullopt;
  }
  if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > daysInMonth(d.year, d.month)) {
    return std::nullopt;
  }
  return d;
}

std::optional<int64_t> fixedClockFromEnvironment() {
  const char* text = ::getenv("TOLBEK_CLOCK");
  if (text == nullptr) return std::nullopt;
  std::size_t length = std::strlen(text);
  int64_t value = 0;
  if (length == 0 || length > 18) return std::nullopt;
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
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
  if (!resolveDosPath(dosPath, host, &dirCache_) || host.empty()) return PathState::kMissing;
  struct stat st;
  if (::stat(host.c_str(), &st) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? PathState::kMissing : PathState::kUnreachable;
  }
  return S_ISREG(st.st_mode) ? PathState::kRegular : PathState::kNotRegular;
}

namespace {

/// The one way every open goes: the DOS path resolved to a host path (a
/// path that names no host file counts as missing), the host open, the
/// stream made over its descriptor.
template <typename Stream, typename HostOpen, typename Make>
Opened<Stream> openResolved(std::string_view dosPath, DirCache* cache, HostOpen hostOpen,
                            Make make) {
  std::string host;
  if (!resolveDosPath(dosPath, host, cache)) {
    return Opened<Stream>::failed(OpenFailure{OpenError::kMissing, ""});
  }
  OpenFailure why;
  long long startLength = -1;
  int fd = hostOpen(host.c_str(), startLength, why);
  if (fd < 0) return Opened<Stream>::failed(std::move(why));
  return Opened<Stream>(make(fd, startLength));
}

int openForReading(const char* host, long long&, OpenFailure& why) {
  return openRegularForReading(host, why);
}
int openEmptied(const char* host, long long& startLength, OpenFailure& why) {
  return openForWriting(host, false, false, startLength, why);
}
int openAppending(const char* host, long long& startLength, OpenFailure& why) {
  return openForWriting(host, true, true, startLength, why);
}

std::unique_ptr<TextReader> makeTextReader(int fd, long long) {
  return std::make_unique<TextReader>(fd);
}
std::unique_ptr<TextWriter> makeTextWriter(int fd, long long startLength) {
  return std::make_unique<TextWriter>(fd, startLength);
}
std::unique_ptr<ByteReader> makeByteReader(int fd, long long) {
  return std::make_unique<ByteReader>(fd);
}

}  // namespace

Opened<TextReader> PosixEnv::openTextRead(std::string_view dosPath) {
  return openResolved<TextReader>(dosPath, &dirCache_, openForReading, makeTextReader);
}

Opened<TextWriter> PosixEnv::openTextWrite(std::string_view dosPath) {
  return openResolved<TextWriter>(dosPath, &dirCache_, openEmptied, makeTextWriter);
}

Opened<TextWriter> PosixEnv::openTextAppend(std::string_view dosPath) {
  return openResolved<TextWriter>(dosPath, &dirCache_, openAppending, makeTextWriter);
}

Opened<ByteReader> PosixEnv::openBytes(std::string_view dosPath) {
  return openResolved<ByteReader>(dosPath, &dirCache_, openForReading, makeByteReader);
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

std::string PosixEnv::makeScratchDir() {
  char name[] = ".tolbek-XXXXXX";
  if (::mkdtemp(name) == nullptr) return "";
  return std::string(name) + "/";
}

void PosixEnv::removeScratchDir(std::string_view prefix) {
  while (!prefix.empty() && isDosSeparator(prefix.back())) prefix.remove_suffix(1);
  // Only a directory this class made: a wrong prefix must not empty another.
  std::string_view last = splitDosPath(prefix).last;
  if (last.substr(0, sizeof kScratchStem - 1) != kScratchStem) return;
  std::string host;
  if (!resolveDosPath(prefix, host, &dirCache_) || host.empty()) return;
  int fd = ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  if (DIR* d = ::fdopendir(fd)) {
    while (struct dirent* e = ::readdir(d)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      // Entries are removed themselves, never followed.
      if (::unlinkat(fd, e->d_name, 0) != 0) ::unlinkat(fd, e->d_name, AT_REMOVEDIR);
    }
    ::closedir(d);  // closes fd as well
  } else {
    ::close(fd);
  }
  ::rmdir(host.c_str());
}

Opened<ByteReader> PosixEnv::openHostBytes(const std::string& hostPath) {
  OpenFailure why;
  int fd = openRegularForReading(hostPath.c_str(), why);
  if (fd < 0) return Opened<ByteReader>::failed(std::move(why));
  return Opened<ByteReader>(std::make_unique<ByteReader>(fd));
}

Opened<ByteWriter> PosixEnv::createHostFile(const std::string& hostPath) {
  // O_EXCL never overwrites, and refuses a symbolic link in the last place.
  int fd = ::open(hostPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return Opened<ByteWriter>::failed(OpenFailure::fromErrno(errno));
  return Opened<ByteWriter>(std::make_unique<ByteWriter>(fd));
}

bool PosixEnv::removeHostFile(const std::string& hostPath) {
  return ::unlink(hostPath.c_str()) == 0;
}

}  // namespace tolbek
