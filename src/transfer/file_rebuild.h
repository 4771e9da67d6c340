// Rebuilding one found file from its captures: its text is a row of ranges
// of the captures (the lines of each part, then the part's tail), read again
// range by range in blocks. A text file is that text itself; an encoded file
// is the body between its first and its end frame line, decoded as it
// streams. Nothing is held whole: memory is one block and one output buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "transfer/capture_lines.h"
#include "transfer/capture_text.h"

namespace tolbek {

/// A range of a capture that belongs to a file's text.
struct TextRange {
  std::size_t capture = 0;
  uint64_t start = 0;
  uint64_t end = 0;
  bool lines = false;  // whole lines, each ending in a line feed (the CR of CR LF dropped)
};

/// How one file is rebuilt.
struct RebuildPlan {
  std::vector<TextRange> ranges;  // the file's text in order
  bool encoded = false;
  // For an encoded file: where its body lies in the text (line feeds in it
  // are no part of it), and its characters.
  uint64_t bodyFrom = 0;
  uint64_t bodyTo = 0;
  uint64_t bodyChars = 0;
};

/// The characters of the text up to its first line feed (all of it when it
/// has none); false with the reason on a read error.
bool summarizeFirstLine(std::span<const TextRange> ranges, std::span<CaptureText* const> captures,
                        LineSummary& out, std::string& error);

/// Streams the file into out. Empty when it is rebuilt, else what is wrong:
/// a body that does not decode, a capture that cannot be read again, or a
/// sink that takes no more (sinkFault).
std::string rebuildFile(const RebuildPlan& plan, std::span<CaptureText* const> captures,
                        ByteSink& out, bool& sinkFault);

}  // namespace tolbek
