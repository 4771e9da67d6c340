#include "intake/reply_stager.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <utility>

#include "core/text_rules.h"

namespace tolbek {

namespace {

constexpr const char* kStageName = "STAGE";

}  // namespace

std::string ReplyStager::scratchRootOf(const FileIdentity& record) {
  char name[40];
  std::snprintf(name, sizeof name, ".tolbek-%" PRIx64 "/", record.inode);
  return name;
}

ReplyStager::~ReplyStager() {
  cutStraight();
  replyFile_.reset();
  directLock_.reset();
  stage_.reset();
  if (!scratchRoot_.empty()) env_.removeScratchDir(scratchRoot_);
}

Progress ReplyStager::repair(const Progress& earlier) {
  Progress p = earlier;
  if (!p.hasReply) return p;
  std::optional<FileIdentity> now = env_.identifyFile(p.replyPath);
  if (!now || !now->sameFile(p.reply)) {
    // The reply file was taken away (the BBS imported it): the replies that
    // follow begin a new one.
    p.hasReply = false;
    return p;
  }
  uint64_t keep = p.replyLength;
  if (now->size < p.replyLength) {
    // Replies that a power cut took: everything since the first append of
    // that run goes again, from the record's stable part.
    keep = std::min(now->size, p.baseLength);
    p.resumeOffset = p.baseOffset;
    p.bulletins.written = p.baseBulletins;
    p.replyLength = p.baseLength = keep;
  }
  // A kill inside an append left part of one request's replies, and the
  // killed run's lock on the reply file, which kept the BBS from importing
  // them: the cut is made under that lock, taken over.
  if (now->size > keep) {
    std::unique_ptr<HeldLock> lock;
    bool locked = lockReply(lock);
    // A lock that stays ends the run before anything is written.
    if (lockMissed_) return p;
    if (!locked || !env_.cutFile(p.replyPath, p.reply, keep)) {
      env_.console().printf("\nCan't cut reply file %s back to its whole replies\a\n",
                            p.replyPath.c_str());
    }
  }
  appendedPaths_.push_back(p.replyPath);
  return p;
}

void ReplyStager::start(TextReader& requests, BulletinCount& bulletins) {
  record_ = env_.openRecordFile(kProgressFile);
  if (!record_) return;
  std::string root = scratchRootOf(record_->identity());
  env_.removeScratchDir(root);  // what a killed run left

  std::optional<FileIdentity> served = requests.identity();
  progress_ = Progress{};
  if (served) progress_.request = *served;
  progress_.bulletins = bulletins;
  // A record of another request file is stale (that run ended, or the BBS
  // exported anew): it says nothing about the reply file any more.
  std::optional<Progress> earlier = parseProgress(record_->previous());
  if (earlier && served && earlier->request == *served) {
    progress_ = repair(*earlier);
    bulletins = progress_.bulletins;
    // A stream that cannot go there fails, and the run ends keeping the file.
    if (!requests.resumeAt(progress_.resumeOffset)) return;
  }
  (void)store();
  if (!env_.makeNamedScratchDir(root)) return;
  scratchRoot_ = root;
  stage_ = env_.createStageFile(scratchRoot_ + kStageName);
}

void ReplyStager::discardStale() {
  if (!env_.identifyFile(kProgressFile)) return;
  std::unique_ptr<RecordFile> record = env_.openRecordFile(kProgressFile);
  if (!record) return;
  env_.removeScratchDir(scratchRootOf(record->identity()));
  record.reset();
  (void)env_.removeFile(kProgressFile);
}

bool ReplyStager::store() { return record_ && record_->store(formatProgress(progress_)); }

void ReplyStager::storeBase(const FileIdentity& reply, uint64_t length) {
  // The reply file's entry first, then the record that names it: after a
  // power cut the record never names a reply file that is not there.
  (void)env_.syncDirectoryOf(replyPath_);
  progress_.hasReply = true;
  progress_.replyPath = replyPath_;
  progress_.reply = reply;
  progress_.replyLength = length;
  progress_.baseOffset = progress_.resumeOffset;
  progress_.baseLength = length;
  progress_.baseBulletins = progress_.bulletins.written;
  if (!store()) return;
  (void)env_.syncFile(kProgressFile);
  if (!recordDurable_) recordDurable_ = env_.syncDirectoryOf(kProgressFile);
}

void ReplyStager::storeBaseIfNew(const FileIdentity& reply, uint64_t length) {
  if (!progress_.hasReply || !progress_.reply.sameFile(reply) ||
      progress_.replyPath != replyPath_) {
    storeBase(reply, length);
  }
}

void ReplyStager::noteAppended(const std::string& path) {
  if (std::find(appendedPaths_.begin(), appendedPaths_.end(), path) == appendedPaths_.end()) {
    appendedPaths_.push_back(path);
  }
}

void ReplyStager::useLocks(unsigned waitSeconds, std::string_view requestLockPath,
                           std::string_view replyLockPath) {
  useLocks_ = true;
  lockWait_ = waitSeconds;
  requestLockPath_.assign(requestLockPath);
  replyLockPath_.assign(replyLockPath);
}

bool ReplyStager::lockReply(std::unique_ptr<HeldLock>& hold) {
  if (!useLocks_) return true;
  // The same lock as the request file's, which the run holds already.
  bool same = replyLockPath_.size() == requestLockPath_.size();
  for (std::size_t i = 0; same && i < replyLockPath_.size(); ++i) {
    same = upperCase(replyLockPath_[i]) == upperCase(requestLockPath_[i]);
  }
  if (same) return true;
  LockMiss miss = LockMiss::kNone;
  hold = holdLock(env_, replyLockPath_, lockWait_, miss);
  // Another program's lock that stays ends the run; one that cannot be made
  // is a reply that cannot be written, as the reply file itself.
  if (miss == LockMiss::kStillHeld) lockMissed_ = true;
  return hold != nullptr;
}

std::unique_ptr<TextWriter> ReplyStager::reopenIfTaken(std::unique_ptr<TextWriter> file,
                                                       std::optional<FileIdentity>* kept) {
  std::optional<FileIdentity> opened = file->identity();
  std::optional<FileIdentity> there = env_.identifyFile(replyPath_);
  if (opened && there && opened->sameFile(*there)) {
    if (kept != nullptr) *kept = opened;
    return file;
  }
  // The BBS took the reply file away (imported it) since it was opened:
  // the replies go to the file there now, made anew when there is none.
  file.reset();
  bool gone = env_.pathState(replyPath_) == PathState::kMissing;
  return env_.openTextAppend(gone ? replyCreatePath_.view() : std::string_view(replyPath_));
}

bool ReplyStager::beforeRequest(std::string_view replyFile, std::string_view replyFileTyped,
                                bool readsReplyFile) {
  if (!replyFile_) return true;
  bool same = replyFile == groupReplyFile_ && replyFileTyped == groupReplyFileTyped_;
  if (same && !readsReplyFile && env_.now() - groupStart_ < bounds_.seconds) return true;
  return appendGroup();
}

std::unique_ptr<TextWriter> ReplyStager::join(std::string_view replyFile,
                                              std::string_view replyFileTyped) {
  if (!replyFile_ || replyFile != groupReplyFile_ || replyFileTyped != groupReplyFileTyped_) {
    return nullptr;
  }
  staged_ = false;
  requestLost_ = false;
  // The stage stands where the group's last request ended.
  return staged(stage_->extend());
}

std::unique_ptr<TextWriter> ReplyStager::staged(std::unique_ptr<TextWriter> stream) {
  if (stream) {
    stream->moveOnAfter(bounds_.straight, [this](uint64_t out) { return goStraight(out); });
  }
  return stream;
}

std::unique_ptr<TextWriter> ReplyStager::open(
    std::unique_ptr<TextWriter> file, std::string_view replyPath, std::string_view consoleName,
    std::string_view lockPath, std::string_view createPath, std::string_view replyFile,
    std::string_view replyFileTyped) {
  // A group of another reply file goes first.
  if (replyFile_ && !appendGroup()) lostEarlier_ = true;
  staged_ = false;
  requestLost_ = false;
  replyPath_.assign(replyPath);
  replyConsoleName_.assign(consoleName);
  replyLockPath_.assign(lockPath);
  replyCreatePath_.assign(createPath);
  std::unique_ptr<TextWriter> stream;
  if (stage_) stream = stage_->restart();
  if (stream) {
    replyFile_ = std::move(file);
    groupReplyFile_.assign(replyFile);
    groupReplyFileTyped_.assign(replyFileTyped);
    groupBytes_ = 0;
    groupRequests_ = 0;
    groupStart_ = env_.now();
    return staged(std::move(stream));
  }
  // Unstaged, the replies go straight to the reply file, under its lock.
  if (!lockReply(directLock_)) return std::make_unique<TextWriter>(-1, -1);
  if (useLocks_) file = reopenIfTaken(std::move(file));
  if (!file) return std::make_unique<TextWriter>(-1, -1);
  return file;
}

bool ReplyStager::close(TextWriter& stream) {
  bool written = stream.ok() && stream.close();
  if (!written) (void)stream.rollback();
  directLock_.reset();
  if (!replyFile_) {
    if (!written) frozen_ = true;
    return written;
  }
  // Replies that were lost are appended to nothing (those that went
  // straight are cut back); the group before them goes when the request is
  // committed.
  staged_ = written;
  requestLost_ = !written;
  // The request's stream began where the group's bytes end.
  if (written) stagedBytes_ = stream.bytesOut();
  if (!written) cutStraight();
  return written;
}

bool ReplyStager::commit(uint64_t nextOffset, bool whole, bool lostBefore,
                         const BulletinCount& bulletins) {
  bool ok = !lostEarlier_;
  lostEarlier_ = false;
  const bool staged = std::exchange(staged_, false);
  if (straight_) {
    // Its replies are in the reply file already: they stay when they are
    // whole, and the next run serves the request again when they are not.
    if (whole && staged && !std::exchange(requestLost_, false)) {
      ok = endStraight(nextOffset, bulletins) && ok;
    } else {
      cutStraight();
    }
    if (lostBefore) frozen_ = true;
    return ok;
  }
  if (std::exchange(requestLost_, false) || (staged && !whole)) {
    // The requests before this one are whole: they go, and the record then
    // says this request comes next.
    ok = appendGroup() && ok;
    if (!staged) frozen_ = true;
  } else if (staged) {
    groupBytes_ += stagedBytes_;
    ++groupRequests_;
    groupNextOffset_ = nextOffset;
    groupBulletins_ = bulletins;
    if (groupBytes_ >= bounds_.bytes || groupRequests_ >= bounds_.requests ||
        env_.now() - groupStart_ >= bounds_.seconds) {
      ok = appendGroup() && ok;
    }
  }
  if (lostBefore) frozen_ = true;
  return ok;
}

bool ReplyStager::endGroup() {
  bool ok = !lostEarlier_;
  lostEarlier_ = false;
  return appendGroup() && ok;
}

namespace {

/// Which requests' replies an append carries, as the console names them.
FixedText<48> whichRequests(unsigned requests) {
  char which[48];
  if (requests == 1) {
    std::snprintf(which, sizeof which, "this request");
  } else {
    std::snprintf(which, sizeof which, "the last %u requests", requests);
  }
  return FixedText<48>(which);
}

}  // namespace

std::unique_ptr<TextWriter> ReplyStager::takeReplyFile(const char* which,
                                                       std::unique_ptr<HeldLock>& lock,
                                                       std::optional<FileIdentity>& id,
                                                       long long& before) {
  std::unique_ptr<TextWriter> file = std::move(replyFile_);
  // The append is made under the reply file's lock; without it nothing is.
  if (!lockReply(lock)) {
    if (lockMissed_ || env_.stopSignal() != 0) return nullptr;
    env_.console().printf("\nCan't write reply file %s: replies of %s withdrawn\a\n",
                          replyConsoleName_.c_str(), which);
    frozen_ = true;
    return nullptr;
  }
  // The identity of the file appended to, looked at under the lock.
  if (useLocks_) {
    file = reopenIfTaken(std::move(file), &id);
    if (!file) {
      env_.console().printf("\nCan't open reply file %s: replies of %s withdrawn\a\n",
                            replyConsoleName_.c_str(), which);
      frozen_ = true;
      return nullptr;
    }
  }
  if (!id) id = file->identity();
  // The file stayed open for the group: its length is taken again here,
  // under the lock, and a failed append is cut back to it.
  before = id ? static_cast<long long>(id->size) : -1;
  file->setStartLength(before);
  return file;
}

bool ReplyStager::appendGroup() {
  if (!replyFile_) return true;
  const uint64_t staged = std::exchange(groupBytes_, 0);
  const unsigned requests = std::exchange(groupRequests_, 0);
  // Nothing whole to append, or the run is stopping: the group's requests
  // are served again by the next run.
  if (requests == 0 || lockMissed_ || env_.stopSignal() != 0) {
    replyFile_.reset();
    return true;
  }
  const FixedText<48> which = whichRequests(requests);
  std::unique_ptr<HeldLock> lock;
  std::optional<FileIdentity> id;
  long long before = -1;
  std::unique_ptr<TextWriter> file = takeReplyFile(which.c_str(), lock, id, before);
  if (!file) return lockMissed_ || env_.stopSignal() != 0;
  bool recorded = record_ && !frozen_ && id && before >= 0;
  if (recorded) storeBaseIfNew(*id, static_cast<uint64_t>(before));
  if (!stage_->copyTo(*file, staged) || !file->close()) {
    (void)file->rollback();
    if (env_.stopSignal() == 0) {
      env_.console().printf("\nCan't write reply file %s: replies of %s withdrawn\a\n",
                            replyConsoleName_.c_str(), which.c_str());
    }
    frozen_ = true;
    return false;
  }
  noteAppended(replyPath_);
  if (recorded) {
    progress_.resumeOffset = groupNextOffset_;
    progress_.bulletins = groupBulletins_;
    progress_.replyLength = static_cast<uint64_t>(before) + staged;
    (void)store();
  }
  return true;
}

TextWriter* ReplyStager::goStraight(uint64_t requestBytes) {
  if (!replyFile_ || lockMissed_ || env_.stopSignal() != 0) return nullptr;
  const uint64_t group = std::exchange(groupBytes_, 0);
  const unsigned earlier = std::exchange(groupRequests_, 0);
  const FixedText<48> which = whichRequests(earlier + 1);
  std::optional<FileIdentity> id;
  long long before = -1;
  std::unique_ptr<TextWriter> file = takeReplyFile(which.c_str(), straightLock_, id, before);
  if (!file) {
    // The whole requests of the group were lost with it, unless the run is
    // ending (they are served again).
    if (earlier > 0 && !lockMissed_ && env_.stopSignal() == 0) lostEarlier_ = true;
    return nullptr;
  }
  const bool recorded = record_ && !frozen_ && id && before >= 0;
  if (recorded) storeBaseIfNew(*id, static_cast<uint64_t>(before));
  // Where the request begins in the reply file must be known, to cut it
  // back there.
  if (before < 0 || !stage_->copyTo(*file, group + requestBytes) || !file->flush()) {
    (void)file->rollback();
    straightLock_.reset();
    if (env_.stopSignal() == 0) {
      env_.console().printf("\nCan't write reply file %s: replies of %s withdrawn\a\n",
                            replyConsoleName_.c_str(), which.c_str());
    }
    frozen_ = true;
    if (earlier > 0) lostEarlier_ = true;
    return nullptr;
  }
  noteAppended(replyPath_);
  if (recorded && earlier > 0) {
    progress_.resumeOffset = groupNextOffset_;
    progress_.bulletins = groupBulletins_;
    progress_.replyLength = static_cast<uint64_t>(before) + group;
    (void)store();
  }
  straight_ = true;
  straightStart_ = static_cast<uint64_t>(before) + group;
  replyFile_ = std::move(file);
  return replyFile_.get();
}

void ReplyStager::cutStraight() {
  if (!straight_) return;
  straight_ = false;
  std::unique_ptr<TextWriter> file = std::move(replyFile_);
  file->setStartLength(static_cast<long long>(straightStart_));
  if (!file->rollback()) {
    env_.console().printf("\nCan't cut reply file %s back to its whole replies\a\n",
                          replyPath_.c_str());
  }
  straightLock_.reset();
}

bool ReplyStager::endStraight(uint64_t nextOffset, const BulletinCount& bulletins) {
  // Closed under the lock: a reply file that lost its name while it was
  // written took the replies where nobody reads them.
  if (!replyFile_->close()) {
    cutStraight();
    env_.console().printf("\nCan't write reply file %s: replies of this request withdrawn\a\n",
                          replyConsoleName_.c_str());
    frozen_ = true;
    return false;
  }
  straight_ = false;
  replyFile_.reset();
  if (record_ && !frozen_) {
    progress_.resumeOffset = nextOffset;
    progress_.bulletins = bulletins;
    progress_.replyLength = straightStart_ + stagedBytes_;
    (void)store();
  }
  straightLock_.reset();
  return true;
}

bool ReplyStager::makeDurable() {
  for (const std::string& path : appendedPaths_) {
    if (!env_.syncFile(path) || !env_.syncDirectoryOf(path)) return false;
  }
  return true;
}

void ReplyStager::finish(std::string_view requestPath) {
  if (!appendedPaths_.empty()) (void)env_.syncDirectoryOf(requestPath);
  stage_.reset();
  if (!scratchRoot_.empty()) env_.removeScratchDir(scratchRoot_);
  scratchRoot_.clear();
  if (record_) {
    record_.reset();
    (void)env_.removeFile(kProgressFile);
  }
}

}  // namespace tolbek
