// PosixEnv maps the DOS services of Env onto a POSIX host: case-insensitive
// resolution of path components, 8.3 wildcard search, DOS text streams.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dir_index.h"
#include "platform/env.h"

namespace tolbek {

/// Writes text unchanged (no DOS rule) to standard output or standard error:
/// what a program prints besides its console lines, such as its usage and
/// version texts. False when not all of it could be written.
bool writeStandardOutput(std::string_view text);
bool writeStandardError(std::string_view text);

/// The date fixed by the environment variable TOLBEK_DATE (YYYY-MM-DD), if
/// it is set and well formed. Tests fix today's date this way.
std::optional<CalendarDate> fixedDateFromEnvironment();

/// The clock fixed by the environment variable TOLBEK_CLOCK (seconds since
/// 1970-01-01 00:00 UTC, decimal digits only), if it is set and well formed.
std::optional<int64_t> fixedClockFromEnvironment();

/// The longest wait for another program's lock file, in seconds, given by
/// the environment variable TOLBEK_LOCK_WAIT (decimal digits), if it is set
/// and well formed. Tests shorten the wait this way.
std::optional<unsigned> lockWaitFromEnvironment();

class PosixEnv : public Env {
 public:
  /// fixedToday, when given, is returned by today(), and fixedClock by now()
  /// (tests fix the date and the clock). A write to a pipe whose reader is
  /// gone fails rather than ending the process (SIGPIPE is ignored), so a
  /// closed console never stops a run.
  explicit PosixEnv(std::optional<CalendarDate> fixedToday = std::nullopt,
                    std::optional<int64_t> fixedClock = std::nullopt);
  ~PosixEnv() override;

  PathState pathState(std::string_view dosPath) override;
  Opened<TextReader> openTextRead(std::string_view dosPath) override;
  Opened<TextReader> openFoundText(const FoundPlace& place, std::string_view dosPath) override;
  Opened<TextReader> openTextReread(std::string_view dosPath) override;
  Opened<TextWriter> openTextWrite(std::string_view dosPath) override;
  Opened<TextWriter> openTextAppend(std::string_view dosPath) override;
  Opened<ByteReader> openBytes(std::string_view dosPath) override;
  std::unique_ptr<DirSearch> findFiles(std::string_view dosPattern, uint8_t attributes) override;
  bool removeFile(std::string_view dosPath) override;
  CalendarDate today() override;
  int64_t now() override;
  TextWriter& console() override;
  std::string makeScratchDir(std::string_view parentPrefix) override;
  bool makeNamedScratchDir(std::string_view prefix) override;
  void removeScratchDir(std::string_view prefix) override;
  Opened<StageFile> createStageFile(std::string_view dosPath) override;
  Opened<RecordFile> openRecordFile(std::string_view dosPath) override;
  std::optional<FileIdentity> identifyFile(std::string_view dosPath) override;
  bool cutFile(std::string_view dosPath, const FileIdentity& expected, uint64_t length) override;
  bool syncFile(std::string_view dosPath) override;
  bool syncDirectoryOf(std::string_view dosPath) override;
  LockTry takeLockFile(std::string_view dosPath) override;
  void releaseLockFile(std::string_view dosPath) override;
  void pause(unsigned milliseconds) override;
  void watchStopSignals() override;
  int stopSignal() override;

 private:
  std::optional<CalendarDate> fixedToday_;
  std::optional<int64_t> fixedClock_;
  TextWriter console_;
  DirCache dirCache_;  // names of settled directories, checked on every use
  /// The file openTextReread keeps open, and what its name showed of it.
  struct RereadFile {
    std::string host;
    std::shared_ptr<const int> fd;
    struct stat look;
  };
  std::optional<RereadFile> reread_;
  bool scratchPrefix(std::string_view prefix, std::string& host);
};

}  // namespace tolbek
