// Env is the server's one door to the operating system: text and byte
// streams with the DOS rules, the directory search over 8.3 names, file
// deletion, today's date and the clock, the console, the scratch
// directories, and what a run needs to survive a stop or a crash (file
// identities, a cut back, the sync to stable storage, the stop signals). Every
// path it takes is a DOS path ('\' or '/' separators, an optional drive,
// components matched without regard to case); everything above this layer
// speaks DOS paths and 8.3 names only. PosixEnv is the real implementation.
//
// Threads and ownership: the server runs on one thread, and an Env and every
// stream it hands out are used from that thread only. A stream returned by
// an open belongs to the caller, who closes it (a close that the caller does
// not make happens on destruction, its failure then unseen); the console
// belongs to the Env and lives as long as it. An open that fails says why
// (Opened), a close or flush says whether anything was lost.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fd_sink.h"
#include "platform/fd_source.h"
#include "platform/fixed_text.h"
#include "platform/open_result.h"

namespace tolbek {

/// One piece of a DOS text file: at most 79 characters, ending after its
/// line feed, after 79 characters, or at the end of the file.
using Piece = FixedText<79>;

/// Directory search attributes and entry attributes (DOS values).
inline constexpr uint8_t kAttrReadOnly = 0x01;
inline constexpr uint8_t kAttrDirectory = 0x10;

/// The entry that the last find first / find next returned.
struct FindData {
  uint8_t attribute = 0;
  uint16_t time = 0;   // DOS time word of the last write
  uint16_t date = 0;   // DOS date word of the last write
  uint32_t size = 0;   // bytes; 4294967295 for anything larger
  FixedText<12> name;  // 8.3 name, upper case
};

/// Which file a name stands for (device and inode) and the state it was in
/// (size and modification time), as the host reports them.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modifiedNs = 0;  // nanoseconds since the epoch

  /// True when both name the same file, whatever its state.
  bool sameFile(const FileIdentity& other) const {
    return device == other.device && inode == other.inode;
  }
  bool operator==(const FileIdentity&) const = default;
};

struct CalendarDate {
  int year = 1980;  // full year, such as 2024
  int month = 1;    // 1 to 12
  int day = 1;      // 1 to 31
};

class TextWriter;

/// Reads a DOS text file in pieces: CR LF comes as LF, a lone CR stays, the
/// first Ctrl-Z ends the file. A read error also ends it and sets failed().
/// A regular file is read at most up to the length it had when it was
/// opened, so a file that grows while it is read (the reply file itself,
/// a log) still ends.
class TextReader {
 public:
  /// Takes over fd and closes it; fd < 0 makes a failed, empty stream.
  explicit TextReader(int fd);
  /// The same for a regular file whose length at opening is known already.
  TextReader(int fd, long long lengthAtOpen);
  /// Reads a regular file of length bytes from its start through a
  /// descriptor that its owner keeps open (see FdSource).
  TextReader(std::shared_ptr<const int> kept, long long length);
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  /// Reads the next piece into out; false (out untouched) at the end.
  bool readPiece(Piece& out);
  /// Writes the rest of the text into out as the pieces readPiece would
  /// give, each written with out.write(), would go out (CR LF and a lone LF
  /// both as CR LF, every other byte unchanged), in runs rather than pieces.
  void copyTextTo(TextWriter& out);
  /// True when reading stopped on an error rather than at the end.
  bool failed() const { return source_.failed(); }
  /// The length of a regular file when it was opened; -1 for anything else.
  long long lengthAtOpen() const { return source_.lengthAtOpen(); }
  /// Reads at most the first `length` bytes of the file (never more than
  /// its length at opening); called before the first read.
  void limitTo(long long length) { source_.limitTo(length); }
  /// The file's identity; nullopt for a failed stream.
  std::optional<FileIdentity> identity() const { return source_.identity(); }
  /// Bytes of the file taken by the pieces read so far (a dropped CR and
  /// the line feed counted), from the start of the file.
  uint64_t position() const { return source_.position(); }
  /// Goes on from a byte offset that an earlier position() returned, before
  /// anything is read (the limit still counts from the file's start); false
  /// (a failed stream) when the file cannot seek.
  [[nodiscard]] bool resumeAt(uint64_t offset);

 private:
  friend class TextWriter;  // copies from the descriptor
  bool fill();
  FdSource source_;
  bool ended_ = false;  // at the end, at a Ctrl-Z or after a failure
};

/// Writes a DOS text stream: every LF goes out as CR LF. The first failed
/// write, flush or close puts the stream in the failed state, after which
/// nothing more is written. An appending stream can be cut back to the
/// length its file had when it was opened.
class TextWriter {
 public:
  /// fd < 0 makes a stream that failed from the start. startLength is the
  /// file's length at opening, used by rollback(); -1 when it cannot roll back.
  TextWriter(int fd, long long startLength, bool ownsFd = true);
  /// The same with stopsOnSignal apart: a stream over a descriptor it does
  /// not own that still writes nothing more after a stop signal (a scratch
  /// file kept open by its owner).
  TextWriter(int fd, long long startLength, bool ownsFd, bool stopsOnSignal);
  /// A stream that writes nothing and has failed from the start: where the
  /// replies go when the reply file cannot be opened.
  static std::unique_ptr<TextWriter> failedStream() { return std::make_unique<TextWriter>(-1, -1); }
  ~TextWriter();
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  void write(std::string_view text);
  /// Writes bytes unchanged: no line feed becomes CR LF (bytes that are
  /// DOS text already, such as staged replies).
  void writeBytes(const char* data, std::size_t n);
  /// Writes n bytes of source's file from offset on unchanged, after what is
  /// buffered (a file that is DOS text already, such as an encoded file;
  /// source's own reading is not moved), copied in the kernel where the host
  /// can; false (and the stream failed) when not all of them could be read
  /// or written. way.inKernel false copies through the stream's buffer.
  bool copyFrom(const TextReader& source, uint64_t offset, uint64_t n, CopyWay way = {});
  void put(char c);
  void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  /// Writes out the buffer; false when the stream has failed.
  [[nodiscard]] bool flush();
  /// Flushes and closes; false when anything written was lost, also when the
  /// file lost its last name while it was open (so nobody can read it). A stream that
  /// does not own its descriptor (the console) is only flushed. After a
  /// failure the file stays open until rollback() or destruction.
  [[nodiscard]] bool close();
  /// Drops what is buffered, cuts the file back to its length at opening and
  /// closes it; false when it could not be cut back (also after close()
  /// succeeded, or for a stream with startLength -1). Nothing is written after.
  [[nodiscard]] bool rollback();
  bool ok() const { return !sink_.failed(); }
  /// The bytes written out to the file so far: all written, after a flush
  /// or a close that succeeded.
  uint64_t bytesOut() const { return sink_.sent(); }
  /// The bytes written to the stream so far, out or still buffered: a mark
  /// that cutBackTo() takes the stream back to.
  uint64_t bytesWritten() const { return sink_.taken(); }
  /// Takes back everything written after the mark (an earlier
  /// bytesWritten()), from the buffer and from the file, so that the next
  /// write follows the mark; false (and the stream failed) when the file
  /// could not be taken back, or the stream had failed already.
  [[nodiscard]] bool cutBackTo(uint64_t mark);
  /// Writes the buffer out at the end of every write, put and printf (the
  /// console, so that progress marks show at once).
  void setFlushEachWrite(bool on);
  /// Keeps the next write, put or printf in the buffer also when each write
  /// is flushed: it goes out with the write after it, or at flush() (two
  /// console lines in one write).
  void holdNextWrite() { holdNext_ = true; }
  /// Whether close() fails for a file that lost its last name while it was
  /// open (on by default; off for a scratch file read back through its
  /// descriptor, which needs no name).
  void setNameNeeded(bool on) { nameNeeded_ = on; }
  /// Once more than limit bytes would have gone out, asks next (once,
  /// before any of them goes, with bytesOut() then) for the stream to go on
  /// in: the bytes from then on go to its file, after what is there (a
  /// stage whose replies grow too large go on in the reply file). A stream
  /// that does not own its descriptor only; null fails the stream.
  void moveOnAfter(uint64_t limit, std::function<TextWriter*(uint64_t bytesOut)> next);
  /// The file's length at opening; -1 when it cannot be cut back.
  long long startLength() const { return startLength_; }
  /// Takes the file's length anew (a file kept open while others may
  /// append to it): what rollback() cuts back to from now on.
  void setStartLength(long long length) { startLength_ = length; }
  /// The identity of the open file; nullopt for a failed or closed stream.
  std::optional<FileIdentity> identity() const;

 private:
  friend class StageFile;
  bool copyFromDescriptor(int fd, uint64_t offset, uint64_t n, CopyWay way);
  /// The flush of a stream that flushes each write, unless it is held.
  void flushIfEager();

  long long startLength_;
  bool ownsFd_;
  bool closed_ = false;
  bool flushEachWrite_ = false;
  bool holdNext_ = false;
  bool nameNeeded_ = true;
  FdSink sink_;  // of the descriptor; stops on a stop signal when it is a file's
};

/// Reads raw bytes (no translation) with forward seeks, also past the end.
class ByteReader {
 public:
  /// Takes over fd and closes it; fd < 0 makes a failed, empty stream.
  explicit ByteReader(int fd);
  ByteReader(const ByteReader&) = delete;
  ByteReader& operator=(const ByteReader&) = delete;

  /// The next byte, or -1 at the end of the file or on an error.
  int readByte();
  /// Reads up to n bytes; fewer only at the end of the file or on an error.
  std::size_t read(uint8_t* out, std::size_t n);
  /// Moves the read position n bytes forward.
  void skip(uint64_t n);
  /// True once a read has met the end of the file.
  bool atEnd() const { return ended_; }
  bool failed() const { return source_.failed(); }
  /// The file's length in bytes now (not clamped to 32 bits); 0 when it
  /// cannot be told.
  uint64_t length() const { return source_.length(); }

 private:
  bool fill();
  FdSource source_;
  bool ended_;
};

/// Writes raw bytes to a file (used by the receiving station's decoder).
class ByteWriter {
 public:
  /// Takes over fd and closes it; fd < 0 makes a failed stream.
  explicit ByteWriter(int fd);
  ~ByteWriter();
  ByteWriter(const ByteWriter&) = delete;
  ByteWriter& operator=(const ByteWriter&) = delete;
  /// Buffers bytes; after the first failed write nothing more is written.
  void write(const uint8_t* data, std::size_t n);
  /// Writes out the buffer and closes; false when anything written was lost.
  [[nodiscard]] bool close();
  bool ok() const { return !sink_.failed(); }

 private:
  FdSink sink_;  // of the descriptor this writer owns
};

/// The scratch file that holds the replies of requests while they are
/// written, so that they reach the reply file only whole. One stage serves
/// a whole run: restart() empties it for the next group of requests, and
/// extend() adds the next request of a group.
class StageFile {
 public:
  /// Takes over fd, a regular file opened for reading and writing.
  explicit StageFile(int fd);
  ~StageFile();
  StageFile(const StageFile&) = delete;
  StageFile& operator=(const StageFile&) = delete;

  /// Starts the stage afresh and returns a stream into it (null when it
  /// cannot). The stream must be closed before size() and copyTo().
  std::unique_ptr<TextWriter> restart();
  /// A stream that goes on where the last one ended, after every byte
  /// staged since restart() (that stream closed whole).
  std::unique_ptr<TextWriter> extend();
  /// The bytes staged since restart() (the streams' bytesOut() add up to it).
  uint64_t size() const;
  /// Writes every staged byte, unchanged, into target (which is left open);
  /// false when the stage could not be read back or target failed.
  [[nodiscard]] bool copyTo(TextWriter& target);
  /// The same for the first total bytes, total being size() already asked.
  [[nodiscard]] bool copyTo(TextWriter& target, uint64_t total);

 private:
  int fd_;
};

/// A small file that holds one record, rewritten in place with one write,
/// so that a killed process leaves either the old record or the new one.
class RecordFile {
 public:
  /// The room of a record; shorter records are padded with blanks.
  static constexpr std::size_t kRoom = 1024;

  /// Takes over fd, a regular file opened for reading and writing.
  explicit RecordFile(int fd);
  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  /// What the file held when it was opened (at most kRoom bytes).
  const std::string& previous() const { return previous_; }
  /// The identity of the file.
  const FileIdentity& identity() const { return identity_; }
  /// Replaces the record; false when it could not be written whole.
  [[nodiscard]] bool store(std::string_view record);

 private:
  int fd_;
  std::string previous_;
  FileIdentity identity_;
};

/// Where a search found an entry: its directory, kept open, and the entry's
/// name on the host. An open there takes the entry the search looked at (or
/// what has taken its name since) without resolving the path again.
struct FoundPlace {
  std::shared_ptr<const int> directory;  // null: the search kept no directory
  FixedText<12> hostName;
  bool empty() const { return directory == nullptr; }
};

/// A directory search in progress. Entries come in ascending byte order of
/// their reported names; hidden, system and unreadable entries never come.
class DirSearch {
 public:
  virtual ~DirSearch() = default;
  /// Fills out with the next entry (the first on the first call); false when
  /// there is none left.
  [[nodiscard]] virtual bool findNext(FindData& out) = 0;
  /// Where the entry that findNext last gave lies; empty when the search
  /// cannot tell.
  virtual FoundPlace placeOfLast() const { return {}; }
  /// The caller shows no dates: from now on entries may come with date and
  /// time 0 (working out the local time of each costs more than its stat).
  virtual void leaveOutDates() {}
};

/// What a path names, after following symbolic links.
enum class PathState {
  kMissing,      // nothing there, or a directory of the path is missing
  kRegular,      // a regular file
  kNotRegular,   // a directory, FIFO, device or socket: counts as missing
  kUnreachable,  // cannot be looked at (permission denied, an I/O error)
};

/// How a try to take a lock file went.
enum class LockTry {
  kTaken,      // made anew
  kTakenOver,  // one left over (older than an hour, or of a killed run) was replaced
  kBusy,       // another program holds it
  kFailed,     // it cannot be made (no such directory, no right to write there)
};

class Env {
 public:
  virtual ~Env() = default;

  /// Looks at what dosPath names, without opening it.
  virtual PathState pathState(std::string_view dosPath) = 0;

  // The opens and creates return the stream, or no stream and why (see
  // Opened): missing, not a regular file, denied, or an I/O error.

  /// Opens a DOS text file for reading.
  virtual Opened<TextReader> openTextRead(std::string_view dosPath) = 0;
  /// Opens the file a search has just found at dosPath for reading as a
  /// DOS text file, where the search found it (place) when it tells;
  /// otherwise as openTextRead(dosPath) does.
  virtual Opened<TextReader> openFoundText(const FoundPlace& place, std::string_view dosPath) {
    (void)place;
    return openTextRead(dosPath);
  }
  /// Opens a small DOS text file that is read again and again (the
  /// configuration, once per request) as openTextRead does. The host may
  /// keep it open from one such open to the next while its name still
  /// names that very file and nothing about it but its content has changed,
  /// and then reads it afresh from its start, whole, each time.
  virtual Opened<TextReader> openTextReread(std::string_view dosPath) {
    return openTextRead(dosPath);
  }
  /// Creates or empties a text file for writing.
  virtual Opened<TextWriter> openTextWrite(std::string_view dosPath) = 0;
  /// Opens a text file for appending, creating it when missing; a Ctrl-Z
  /// that ends the file is removed first.
  virtual Opened<TextWriter> openTextAppend(std::string_view dosPath) = 0;
  /// Opens a regular file for reading raw bytes.
  virtual Opened<ByteReader> openBytes(std::string_view dosPath) = 0;
  /// Starts a search: the last component of dosPattern may hold '*' and '?'.
  /// attributes 0 or 1 give ordinary files; 0x11 adds directories. A search
  /// that matches nothing has no entries (PosixEnv never returns null).
  virtual std::unique_ptr<DirSearch> findFiles(std::string_view dosPattern, uint8_t attributes) = 0;
  /// Deletes a file; true when it was deleted.
  [[nodiscard]] virtual bool removeFile(std::string_view dosPath) = 0;
  /// Today's date in local time.
  virtual CalendarDate today() = 0;
  /// The clock: seconds since 1970-01-01 00:00 UTC.
  virtual int64_t now() = 0;
  /// Standard output with the DOS writing rule.
  virtual TextWriter& console() = 0;

  /// Makes a fresh private directory for one request's scratch files inside
  /// parentPrefix (a DOS prefix ending in '/' or '\\', or empty for the
  /// working directory); returns its DOS prefix (ending in '/'), or an empty
  /// text when it cannot be made. Its name is hidden from searches.
  virtual std::string makeScratchDir(std::string_view parentPrefix) = 0;
  /// Makes the scratch directory of exactly this DOS prefix (its last
  /// component begins with the scratch stem); false when it exists already
  /// or cannot be made.
  virtual bool makeNamedScratchDir(std::string_view prefix) = 0;
  /// Removes a scratch directory made by makeScratchDir or
  /// makeNamedScratchDir and all it holds, never following a link.
  virtual void removeScratchDir(std::string_view prefix) = 0;

  /// Creates a new stage file (never an existing one: kExists).
  virtual Opened<StageFile> createStageFile(std::string_view dosPath) = 0;
  /// Opens a record file, creating it when missing.
  virtual Opened<RecordFile> openRecordFile(std::string_view dosPath) = 0;
  /// The identity of the file a path names (links followed); nullopt when
  /// it names none.
  virtual std::optional<FileIdentity> identifyFile(std::string_view dosPath) = 0;
  /// Cuts the file back to length when it is still the file `expected`
  /// names and is longer; true when it is now no longer than length.
  [[nodiscard]] virtual bool cutFile(std::string_view dosPath, const FileIdentity& expected,
                                     uint64_t length) = 0;
  /// Puts the file's data on stable storage (fsync); false when it could not.
  [[nodiscard]] virtual bool syncFile(std::string_view dosPath) = 0;
  /// Puts the directory that holds the path's last component on stable
  /// storage, so that an entry made or removed there stays after a power cut.
  [[nodiscard]] virtual bool syncDirectoryOf(std::string_view dosPath) = 0;

  /// Takes the lock file dosPath for this process (a file beside the file
  /// it guards, as BBSs use them): makes it when nobody holds it, takes over
  /// one older than an hour or one of a killed run of this program. A lock
  /// found under another case of its name counts as the same lock.
  [[nodiscard]] virtual LockTry takeLockFile(std::string_view dosPath) = 0;
  /// Removes the lock file dosPath when this process holds it; works also
  /// after a stop signal.
  virtual void releaseLockFile(std::string_view dosPath) = 0;
  /// Waits about this many milliseconds; a stop signal cuts it short.
  virtual void pause(unsigned milliseconds) = 0;

  /// From now on, SIGTERM, SIGINT and SIGHUP only ask the run to stop:
  /// every file read and write after such a signal fails (the console still
  /// writes), and stopSignal() names it.
  virtual void watchStopSignals() = 0;
  /// The stop signal that came, or 0.
  virtual int stopSignal() = 0;
};

}  // namespace tolbek
