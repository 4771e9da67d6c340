// The progress record of a run: which request file it serves, where the
// next request's search begins, and how long the reply file was after the
// last group of requests whose replies were appended whole. The reply
// stager rewrites it after every such append; the next run reads it to
// repair and resume what a killed run left. Its text form is one small
// file in the working directory under a name that begins with '.', so no
// listing shows it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/reply.h"
#include "platform/env.h"

namespace tolbek {

/// The progress file, in the working directory.
inline constexpr const char* kProgressFile = ".tolbek-progress";

struct Progress {
  /// The request file as the run opened it.
  FileIdentity request;
  /// Offset in the request file where the search for the next request
  /// begins: the request after the last one appended.
  uint64_t resumeOffset = 0;
  /// The run's clock and its bulletins so far, so that a run that goes on
  /// gives the next bulletins the ids the stopped run would have given.
  BulletinCount bulletins;
  /// Whether a request's replies were appended; the fields below are set then.
  bool hasReply = false;
  /// The reply file appended to last, as configured, and which file it was.
  std::string replyPath;
  FileIdentity reply;
  /// Its length after the last whole append.
  uint64_t replyLength = 0;
  /// The resume offset and the reply file's length before the first append
  /// to this reply file. This part of the record is on stable storage before
  /// that append, so a power cut that loses replies falls back to it.
  uint64_t baseOffset = 0;
  uint64_t baseLength = 0;
  uint32_t baseBulletins = 0;

  bool operator==(const Progress&) const = default;
};

/// The record as text, with a check sum over it.
std::string formatProgress(const Progress& progress);
/// The record that text holds; nullopt when it is no whole record of this
/// form (a file from elsewhere, or one cut off).
std::optional<Progress> parseProgress(std::string_view text);

}  // namespace tolbek
