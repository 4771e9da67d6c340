// The binary-file encoder: turns a binary file of the binary area into the
// encoded file (RADIX 95, or CODEX v1.12D with /C) in the request's scratch
// directory, framed by its first and end frame lines, and shows its progress
// on the console.
#pragma once

#include <optional>
#include <string_view>

#include "core/text_rules.h"
#include "platform/env.h"
#include "platform/fixed_text.h"
#include "transfer/line_map.h"

namespace tolbek {

/// The binary file to encode, as the dispatcher found it.
struct EncodeJob {
  std::string_view sourcePath;  // DOS path of the binary file
  std::string_view sourceName;  // its 8.3 name as found, named in the frame lines
  std::string_view baseName;    // that name cut before its first '.'
  std::string_view scratchDir;  // DOS prefix of the request's scratch directory; empty when none
  bool codex = false;           // CODEX v1.12D instead of RADIX 95
  /// The source's size as the caller's search just found it; when not
  /// given the source is looked up again.
  std::optional<uint32_t> sourceSize = std::nullopt;
};

/// What an encoding left behind.
struct EncodeResult {
  FixedText<12> encodedName;  // baseName + ".R95" or ".CDX", also when the encoding failed
  PathText encodedPath;       // scratchDir + encodedName
  /// Why there is no encoded file (as the console line says it); null when
  /// the encoded file is complete.
  const char* failure = nullptr;
  /// The pieces a text reader takes from the complete encoded file (its
  /// lines, a line of Piece::kRoom characters or more in several), counted
  /// as they were written; nullopt when its frame lines hold a character
  /// that the reader takes apart otherwise (a CR or a Ctrl-Z).
  std::optional<uint32_t> pieces;
  /// The bytes of the complete encoded file on disk (every line end two).
  uint64_t size = 0;
  /// Its lines as they were written, when every one is one piece and the
  /// file holds no CR or Ctrl-Z of its own (always, but for frame lines of
  /// an odd name): the transfer then sends it without reading it back.
  std::optional<LineMap> lines;
  bool ok() const { return failure == nullptr; }
};

/// Encodes the job's source into scratchDir + encodedName. When the source
/// cannot be read in full or the encoded file cannot be written, it says so
/// on the console and leaves no encoded file.
[[nodiscard]] EncodeResult encodeBinaryFile(Env& env, const EncodeJob& job);

/// Encodes the job's source straight into out, the bytes the encoded file
/// would hold (its scratchDir is not used; encodedPath names no file). When
/// the source cannot be read in full it says so on the console, as
/// encodeBinaryFile does, and what went into out is not the file's: the
/// caller takes it back. A failure of out itself is the caller's to see.
[[nodiscard]] EncodeResult encodeBinaryInto(Env& env, const EncodeJob& job, TextWriter& out);

/// The most bytes the encoded file of a source of sourceSize bytes whose
/// name has nameLength characters can have, in either format.
uint64_t encodedSizeBound(uint64_t sourceSize, std::size_t nameLength);

}  // namespace tolbek
