/*
 * Derives a lock file's name from the file it guards and takes that lock by polling. The caller
 * passes the name from lockFileOf to holdLock, which turns a lock it gets into a HeldLock whose
 * destructor releases it.
 */
#include "intake/lock_files.h"

#include "platform/ascii.h"
#include "platform/dos_path.h"

namespace tolbek {

PathText lockFileOf(std::string_view path, std::string_view typedPath) {
  std::string_view last = splitDosPath(typedPath).last;
  bool lowerCase = false;
  for (char c : last) lowerCase = lowerCase || isLowerCaseLetter(c);
  std::size_t dot = last.rfind('.');
  PathText lock(splitDosPath(path).dir);
  // Without a dot, rfind gives npos and substr keeps the whole name: IMPORT becomes IMPORT.LCK,
  // while a.b.c loses only .c.
  lock.append(last.substr(0, dot));
  lock.append(lowerCase ? ".lck" : ".LCK");
  return lock;
}

std::unique_ptr<HeldLock> holdLock(Env& env, std::string_view lockPath, unsigned waitSeconds,
                                   LockMiss& miss) {
  const PathText shown(lockPath);
  miss = LockMiss::kNone;
  // Widened before multiplying so a long wait cannot overflow. 60 s gives 300 pauses and 301
  // tries; 0 s gives one try and no pause.
  const uint64_t polls = uint64_t{waitSeconds} * 1000 / kLockPollMilliseconds;
  for (uint64_t poll = 0;; ++poll) {
    // Checked before every try, so a stop seen during the wait takes no lock.
    if (env.stopSignal() != 0) {
      miss = LockMiss::kStopped;
      return nullptr;
    }
    switch (env.takeLockFile(lockPath)) {
      case LockTry::kTaken:
        return std::make_unique<HeldLock>(env, lockPath);
      case LockTry::kTakenOver:
        env.console().printf("\nTook over %s, left by a program that ended\n", shown.c_str());
        return std::make_unique<HeldLock>(env, lockPath);
      case LockTry::kFailed:
        env.console().printf("\nCan't make lock file %s\a\n", shown.c_str());
        miss = LockMiss::kCannotMake;
        return nullptr;
      case LockTry::kBusy:
        break;
    }
    if (poll >= polls) {
      env.console().printf("\n%s is still held after %u s\a\n", shown.c_str(), waitSeconds);
      miss = LockMiss::kStillHeld;
      return nullptr;
    }
    if (poll == 0) {
      env.console().printf("\nWaiting for %s: another program holds it\n", shown.c_str());
    }
    env.pause(kLockPollMilliseconds);
  }
}

}  // namespace tolbek
