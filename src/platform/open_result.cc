/*
 * Sorts errno values into the few reasons an open can fail for and words them for messages; only
 * an I/O error is worded by the system's text.
 */
#include "platform/open_result.h"

#include <cerrno>
#include <cstring>

namespace tolbek {

OpenFailure OpenFailure::fromErrno(int err) {
  OpenFailure failure;
  failure.systemText = std::strerror(err);
  switch (err) {
    case ENOENT:
    // A file standing where the path needs a directory means nothing can exist under that name.
    case ENOTDIR:
      failure.error = OpenError::kMissing;
      break;
    case EACCES:
    case EPERM:
    case EROFS:
      failure.error = OpenError::kDenied;
      break;
    case EISDIR:
      failure.error = OpenError::kNotRegular;
      break;
    case EEXIST:
      failure.error = OpenError::kExists;
      break;
    default:
      failure.error = OpenError::kIoError;
      break;
  }
  return failure;
}

std::string OpenFailure::describe() const {
  switch (error) {
    case OpenError::kNone:
      return "opened";
    case OpenError::kMissing:
      return "missing";
    case OpenError::kNotRegular:
      return "not a regular file";
    case OpenError::kDenied:
      return "permission denied";
    case OpenError::kExists:
      return "already exists";
    case OpenError::kIoError:
      break;
  }
  // An Opened made from nullptr carries an I/O error with no text, so a fixed wording stands in.
  return systemText.empty() ? std::string("cannot be opened") : systemText;
}

}  // namespace tolbek
