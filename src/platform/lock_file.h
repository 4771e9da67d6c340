// Lock files as packet BBSs use them: an empty-or-small file beside the file
// it guards, whose existence says "in use". PosixEnv takes and releases them
// through these; a lock this program makes holds "tolbek <pid>", so a later
// run can tell one of a killed run of its own from another program's.
#pragma once

#include <string>

#include "platform/env.h"

namespace tolbek {

/// A lock older than this is left over by a program that died: it is taken over.
inline constexpr long kStaleLockSeconds = 3600;

/// Makes the lock file at hostPath, holding this process's id; takes over one
/// older than an hour or one of a tolbek process that no longer runs.
LockTry takeHostLock(const std::string& hostPath);
/// Removes the lock file at hostPath when it is this process's own.
void releaseHostLock(const std::string& hostPath);

}  // namespace tolbek
