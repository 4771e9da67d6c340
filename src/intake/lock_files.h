// The lock files of the request and reply files, in the convention of
// packet BBSs: beside each file, its name with the extension replaced by
// "lck" says that a program is using it. The run holds the request file's
// lock from opening the file to deleting it, and the reply file's while it
// appends to it; it waits, boundedly, while another program holds one.
#pragma once

#include <memory>
#include <string_view>

#include "core/text_rules.h"
#include "platform/env.h"

namespace tolbek {

/// How long a run waits for another program's lock file unless told otherwise.
inline constexpr unsigned kDefaultLockWaitSeconds = 60;
/// How often a waiting run looks at the lock again.
inline constexpr unsigned kLockPollMilliseconds = 200;

/// The lock file of the file at path (upper-cased as TOLBEK.CNF gives it;
/// typedPath is the same path as typed): the directory of path, then the
/// typed last component with its extension replaced by "lck", or "LCK"
/// when the typed name holds no lower-case letter. A lock that exists under
/// another case of the name is found as that one.
PathText lockFileOf(std::string_view path, std::string_view typedPath);

/// A lock file that this run holds; removed when the holder goes.
class HeldLock {
 public:
  HeldLock(Env& env, std::string_view path) : env_(env), path_(path) {}
  ~HeldLock() { env_.releaseLockFile(path_); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  std::string_view path() const { return path_; }

 private:
  Env& env_;
  PathText path_;
};

/// Why holdLock gave no lock.
enum class LockMiss {
  kNone,
  kStillHeld,   // another program held it for the whole wait
  kCannotMake,  // it cannot be made there (no such directory, no right)
  kStopped,     // a stop signal came
};

/// Takes the lock file at lockPath; while another program holds it, waits
/// up to waitSeconds (a console line says so). A lock left over (older than
/// an hour, or of a killed run) is taken over with a console line. Null when
/// it was not had, with the reason in miss; the console says it, except for
/// a stop signal.
[[nodiscard]] std::unique_ptr<HeldLock> holdLock(Env& env, std::string_view lockPath,
                                                 unsigned waitSeconds, LockMiss& miss);

}  // namespace tolbek
