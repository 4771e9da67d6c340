// Recognition of the frame lines in captured text: the part frame and part
// end lines of a split transfer (R95SPLIT and CODEX v1.12D SEQ/EOS) and the
// first and end frame lines of an encoded file (RADIX 95 and CODEX v1.12D).
// The decoder matches every captured line against the formats of
// frame_lines.h, so a frame is read with the very format it is written with.
// Lines are views into the caller's text; the fields found are views too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tolbek {

/// A longer line (trailing blanks aside) is never taken for a frame line;
/// the sender's are below 80.
inline constexpr std::size_t kMaxFrameLine = 160;

enum class PartKind { kR95Split, kCodex };  // R95SPLIT or CODEX v1.12D SEQ/EOS
enum class EncodedKind { kRadix, kCodex };  // RADIX 95 or CODEX v1.12D

/// The line parts of the frame formats, each the text up to its line end.
struct FrameFormats {
  FrameFormats();
  std::string splitFrame;
  std::string splitEnd;
  std::string codexSeq;
  std::string codexEos;
  std::string radixFirst;
  std::string radixEnd;
  std::string codexFirst;
  std::string codexEnd;

  /// The fixed text that begins the part end line of kind.
  std::string_view partEndHead(PartKind kind) const;
};

/// A part frame line or a part end line.
struct PartLine {
  PartKind kind = PartKind::kR95Split;
  std::string_view name;
  std::string_view date;
  uint32_t n = 0;
  uint32_t m = 0;
  uint32_t count = 0;  // end lines only
};

/// A first or end frame line of an encoded file.
struct EncodedLine {
  EncodedKind kind = EncodedKind::kRadix;
  std::string_view name;
  std::string_view date;   // RADIX 95 end frame lines and every first frame line
  std::string_view count;  // end frame lines only
};

/// The line without the blanks and tabs at its end.
std::string_view withoutTrailingBlanks(std::string_view line);

/// A decimal number of 1 to 18 digits; false for anything else.
bool parseDecimal(std::string_view text, uint64_t& value);

/// A part frame line of either kind.
bool parsePartFrame(const FrameFormats& f, std::string_view line, PartLine& out);
/// A part end line of the kind.
bool parsePartEnd(const FrameFormats& f, PartKind kind, std::string_view line, PartLine& out);
/// True when both lines name the same part of the same transfer.
bool samePart(const PartLine& a, const PartLine& b);

/// A first frame line of either kind.
bool parseEncodedFirst(const FrameFormats& f, std::string_view line, EncodedLine& out);
/// An end frame line of the kind.
bool parseEncodedEnd(const FrameFormats& f, EncodedKind kind, std::string_view line,
                     EncodedLine& out);

}  // namespace tolbek
