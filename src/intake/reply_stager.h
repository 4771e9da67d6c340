// ReplyStager keeps the reply file whole and every request answered exactly
// once, whatever stops the run. The replies of finished requests gather in
// a stage file in the run's scratch directory, each request's whole, and
// reach the reply file together, a group of requests in one append; after
// each append the progress record (progress.h) says where the request after
// the group begins and how long the reply file is. A run that finds the
// record of a killed run cuts the reply file back to that length (a kill
// inside the short append leaves part of a group there) and goes on where
// that run stopped, when the request file is still the same one; a record
// of another request file is stale and is replaced. Scratch lives in one
// directory named after the progress file, so the next run finds and
// removes what a killed run left.
//
// A request whose replies grow past a bound does not wait in the stage: the
// group before it and its replies so far are appended, the record says the
// request comes next, and the rest of its replies go straight to the reply
// file under its lock; when it ends whole the record moves past it, and
// otherwise the reply file is cut back to where it began (after a kill, the
// next run does that cut).
//
// A group is appended when it is full (GroupBounds), when the next request
// names another reply file or may read the reply file, when a request's
// replies are lost (the requests before it go first), and before every end
// of the run but a stop signal, which withdraws it: the next run serves its
// requests again.
//
// The run cycle owns one stager (in Server) for the whole run; the
// dispatcher opens and closes each request's reply stream through it.
// Every end of a run returns through runServer, and what the stager holds
// (the scratch directory, the reply file open for the group in hand) is
// released by its destructor; only finish() removes the progress record,
// after the request file is deleted.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "intake/lock_files.h"
#include "intake/progress.h"
#include "platform/env.h"

namespace tolbek {

/// A group is appended once its staged replies reach this many bytes: what
/// a kill makes the next run serve again, and the stage's size, stay small,
/// while the copy still goes in a few large writes.
inline constexpr uint64_t kGroupBytes = uint64_t{1} << 20;
/// ... or once it holds this many requests: the fixed cost of an append
/// (the lock taken and released, the reply file opened and checked, the
/// record written, about thirty system calls) is then below half a call per
/// request.
inline constexpr unsigned kGroupRequests = 64;
/// ... or once this many seconds of the clock have passed since its first
/// request (one to two seconds in time): the BBS waits no longer than that,
/// and the request being served, for replies that are done.
inline constexpr int64_t kGroupSeconds = 2;

/// A request whose own replies pass this many bytes goes on straight in the
/// reply file, under its lock, with the group before it: a large file is not
/// written twice, and the stage stays small.
inline constexpr uint64_t kStraightBytes = uint64_t{1} << 20;

/// When a group of requests goes to the reply file.
struct GroupBounds {
  uint64_t bytes = kGroupBytes;
  unsigned requests = kGroupRequests;
  int64_t seconds = kGroupSeconds;
  uint64_t straight = kStraightBytes;
};

class ReplyStager {
 public:
  explicit ReplyStager(Env& env) : env_(env) {}
  ~ReplyStager();
  ReplyStager(const ReplyStager&) = delete;
  ReplyStager& operator=(const ReplyStager&) = delete;

  /// At the start of the run, with the request file open: repairs the reply
  /// file after a killed run, moves the request stream to where that run
  /// stopped when it served this same file, and makes the run's scratch.
  /// bulletins is the run's bulletin count: when the run goes on, it goes on
  /// with that run's. Without a working directory that takes files the run
  /// goes on unstaged.
  void start(TextReader& requests, BulletinCount& bulletins);
  /// When there is no request file: removes the record (and the scratch it
  /// names), which belongs to no request file any more.
  void discardStale();
  /// The DOS prefix of the run's scratch directory (for the requests'
  /// scratch directories); empty when the run has none.
  const std::string& scratchRoot() const { return scratchRoot_; }

  /// Writes to the reply file only under its lock file, waiting for another
  /// program's up to waitSeconds; requestLockPath is the lock the run holds
  /// already (the reply file's lock is not taken twice when it is the same),
  /// replyLockPath the reply file's lock as the settings name it (each
  /// request's open() names it again). Called before start() or discardStale().
  void useLocks(unsigned waitSeconds, std::string_view requestLockPath,
                std::string_view replyLockPath);
  /// Replaces the bounds of a group (before the first request).
  void groupBy(const GroupBounds& bounds) { bounds_ = bounds; }
  /// Before a request is served, with the settings it is served under:
  /// appends the group in hand when the request's reply file (replyFile,
  /// typed as replyFileTyped) is another, when the request may read the
  /// reply file (readsReplyFile), or when the group's time is up. False
  /// when the group's replies were lost.
  [[nodiscard]] bool beforeRequest(std::string_view replyFile, std::string_view replyFileTyped,
                                   bool readsReplyFile);
  /// The stream of a request's replies when it joins the group in hand,
  /// whose reply file stays open; null when no group of that reply file
  /// (named as beforeRequest names it) is in hand.
  std::unique_ptr<TextWriter> join(std::string_view replyFile, std::string_view replyFileTyped);
  /// Opens one request's replies over the reply file opened for it (under
  /// replyPath; the console names it consoleName; lockPath is its lock file;
  /// createPath the name it is made under when it is gone by the time its
  /// lock is had; replyFile and replyFileTyped as the settings name it),
  /// which begins a group: returns the stream they are written to (the
  /// stage, or file itself when the run is unstaged, its lock held until
  /// close).
  std::unique_ptr<TextWriter> open(std::unique_ptr<TextWriter> file, std::string_view replyPath,
                                   std::string_view consoleName, std::string_view lockPath,
                                   std::string_view createPath, std::string_view replyFile,
                                   std::string_view replyFileTyped);
  /// The reply file's lock could not be had: nothing more of the run may be
  /// written, and the request being served was not.
  bool lockMissed() const { return lockMissed_; }
  /// Closes the stream open() returned; false (and nothing of the request
  /// in the reply file) when anything written to it was lost.
  [[nodiscard]] bool close(TextWriter& stream);
  /// After the skip to the request's end: adds the staged replies to the
  /// group, nextOffset being where the next search begins and bulletins the
  /// run's bulletin count after the request, and appends the group when it
  /// is full. whole is false when the skip did not end cleanly (a read
  /// error, a stop signal): the request's replies are withdrawn, so it is
  /// served again. When the request's replies were lost, the group before
  /// it is appended. lostBefore says a reply of this run was lost already:
  /// the record then stays before that request, so the next run serves it
  /// again. False when an append failed (the reply file is cut back, the
  /// console says so).
  [[nodiscard]] bool commit(uint64_t nextOffset, bool whole, bool lostBefore,
                            const BulletinCount& bulletins);
  /// Before the run ends, unless by a stop signal (which withdraws it):
  /// appends the group in hand. False when its replies were lost.
  [[nodiscard]] bool endGroup();

  /// At the normal end, before the request file is deleted: puts every
  /// reply file appended to on stable storage, data and directory entry.
  [[nodiscard]] bool makeDurable();
  /// After the request file is deleted: puts that deletion on stable
  /// storage (when replies were appended), removes the scratch and the record.
  void finish(std::string_view requestPath);

 private:
  Progress repair(const Progress& earlier);
  bool store();
  void storeBase(const FileIdentity& reply, uint64_t length);
  /// The same, when the record names no reply file yet or another one.
  void storeBaseIfNew(const FileIdentity& reply, uint64_t length);
  static std::string scratchRootOf(const FileIdentity& record);
  void noteAppended(const std::string& path);
  bool lockReply(std::unique_ptr<HeldLock>& hold);
  /// Appends the group in hand, if any, and records where the request
  /// after it begins; false when its replies were lost.
  bool appendGroup();
  /// The reply file of the group in hand, under its lock (held in lock),
  /// for an append: the file there now, its identity and its length; null
  /// when it cannot be had (the console says so, naming which requests'
  /// replies are withdrawn, but on a lock that stays or a stop signal).
  std::unique_ptr<TextWriter> takeReplyFile(const char* which, std::unique_ptr<HeldLock>& lock,
                                            std::optional<FileIdentity>& id, long long& before);
  /// The stream of the request being served passed the straight bound with
  /// requestBytes in the stage: appends the group and those bytes, and
  /// returns the reply file for the rest; null when that failed.
  TextWriter* goStraight(uint64_t requestBytes);
  /// The stream of a request that joins the stage, moving on to the reply
  /// file past the straight bound.
  std::unique_ptr<TextWriter> staged(std::unique_ptr<TextWriter> stream);
  /// Cuts the reply file back to where the straight request began.
  void cutStraight();
  /// The straight request ended whole: the record moves past it.
  bool endStraight(uint64_t nextOffset, const BulletinCount& bulletins);
  /// The reply file as it is there now; kept (when given) gets the identity
  /// of file when it is still that one.
  std::unique_ptr<TextWriter> reopenIfTaken(std::unique_ptr<TextWriter> file,
                                            std::optional<FileIdentity>* kept = nullptr);

  Env& env_;
  std::unique_ptr<RecordFile> record_;
  std::unique_ptr<StageFile> stage_;
  std::string scratchRoot_;
  Progress progress_;
  bool recordDurable_ = false;  // the progress file's entry is on stable storage
  bool frozen_ = false;         // a reply was lost: the record stays before it
  GroupBounds bounds_;
  // The group in hand: its reply file, open from its first request to its
  // append, the names it goes by, and the requests whose replies the stage
  // holds whole, the last one's end in the request file and bulletin count.
  std::unique_ptr<TextWriter> replyFile_;
  std::string replyPath_;
  std::string replyConsoleName_;
  std::string groupReplyFile_;
  std::string groupReplyFileTyped_;
  uint64_t groupBytes_ = 0;
  unsigned groupRequests_ = 0;
  int64_t groupStart_ = 0;
  uint64_t groupNextOffset_ = 0;
  BulletinCount groupBulletins_;
  // The request being served.
  bool staged_ = false;       // its replies are whole in the stage
  uint64_t stagedBytes_ = 0;  // their bytes there
  bool requestLost_ = false;  // its replies were lost
  bool lostEarlier_ = false;  // a group appended before a request opened was lost
  // The request being served went on straight in the reply file (replyFile_),
  // which was straightStart_ bytes long before it, under straightLock_.
  bool straight_ = false;
  uint64_t straightStart_ = 0;
  std::unique_ptr<HeldLock> straightLock_;
  std::vector<std::string> appendedPaths_;
  // Lock files.
  bool useLocks_ = false;
  unsigned lockWait_ = 0;
  PathText requestLockPath_;
  PathText replyLockPath_;
  PathText replyCreatePath_;
  std::unique_ptr<HeldLock> directLock_;  // the unstaged request's reply lock
  bool lockMissed_ = false;
};

}  // namespace tolbek
