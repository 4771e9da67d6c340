// The part transfer: sends a text file or an encoded file as one reply
// message, or as numbered part messages framed by R95SPLIT or CODEX v1.12D
// SEQ/EOS lines when it is not smaller than the part size.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/reply.h"
#include "platform/env.h"
#include "transfer/line_map.h"

namespace tolbek {

/// The file to send, as the dispatcher found it, and how to send it.
struct SendJob {
  std::string_view path;       // DOS path of the file
  std::string_view shownPath;  // how the console names it
  std::string_view fileName;   // its 8.3 name as found, named in the part frame lines
  std::string_view baseName;   // that name cut before its first '.'
  /// Title of its messages, without a part suffix; none: "TXT XFR => " and
  /// the file's name as the frame lines give it.
  std::optional<std::string_view> title;
  std::string_view requestedName;  // the name the not-found reply's title gives
  std::string_view partSizeText;   // the part size K as text
  bool codex = false;              // CODEX v1.12D part frames instead of R95SPLIT
  /// The file is an encoded binary: its lines that a BBS would take as "/EX"
  /// or "/AB" are named on the console (the format keeps them as they are).
  bool encoded = false;
  /// Its size as the caller's search just found it; when not given the
  /// file is looked up again.
  std::optional<uint32_t> size;
  /// Where that search found it, so that it is opened there; when empty
  /// the path is resolved again.
  FoundPlace place;
  /// The pieces of the file (as a text reader takes them) when its writer
  /// counted them; when not given they are counted in a pass of their own.
  std::optional<uint32_t> pieces;
  /// The file's lines as its writer laid them out, every one a piece (an
  /// encoded file): the file is then sent by copying its bytes, cut where
  /// the map says, when it is still as long as the map says.
  const LineMap* lines = nullptr;
};

/// Sends the job's file into reply: as one message when its size in K is
/// less than the part size (or the part size is 0), otherwise as exactly the
/// m parts its frame lines announce. A file that cannot be opened is
/// answered with the not-found reply.
void sendFile(Env& env, ReplyWriter& reply, const SendJob& job);

/// Whether sendFile sends a file of at most maxBytes bytes as one message
/// under the part size partSizeText.
bool sentWhole(std::string_view partSizeText, uint64_t maxBytes);

/// Names on the console the lines of an encoded file sent whole, as one
/// message, that a BBS would cut at (lines is its line map, fileName the
/// name its frame lines give), as sendFile names them.
void showCuttingLines(Env& env, const LineMap& lines, std::string_view fileName);

/// The part size K of a text: the decimal number at its start (after
/// blanks and tabs, with an optional sign), of which the low 16 bits count
/// as a signed number.
int16_t partSizeK(std::string_view text);

}  // namespace tolbek
