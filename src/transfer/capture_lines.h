// The lines of a capture, read through once from start to end in blocks: a
// line ends at a line feed, the CR of a CR LF is no part of it, and a Ctrl-Z
// (a DOS end-of-file mark or padding) is no part of any line. Each line is
// given as what the frame matching needs (its text when it can be a frame
// line, its last characters, its length) and where it lies in the capture,
// so memory stays bounded by the block whatever the lines' lengths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "transfer/capture_text.h"
#include "transfer/frame_match.h"

namespace tolbek {

/// One line of a capture. The views stay valid until the next line is read.
struct CaptureLine {
  uint64_t start = 0;  // offset where it begins: behind the line feed before it
  uint64_t next = 0;   // offset behind its line feed, or the end of the capture
  uint64_t length = 0;
  uint64_t trimmedLength = 0;  // without the blanks and tabs at its end
  // The line without its trailing blanks when that is at most kMaxFrameLine
  // characters long; empty otherwise (then it is no frame line).
  std::string_view frameText;
  // The last characters of the line without its trailing blanks, at most
  // kMaxFrameLine of them.
  std::string_view lastChars;

  /// True when the line may be a frame line at all (every one begins '(').
  bool mayBeFrame() const { return !frameText.empty() && frameText[0] == '('; }
};

/// What a line holds, gathered piece by piece: its length and the
/// characters a frame match needs. Used for lines longer than a block and
/// for lines that the decoder puts together from several parts.
class LineSummary {
 public:
  /// Adds characters of the line; offset is where the first of them lies
  /// in its capture, and contiguous tells that the others follow it there
  /// without a gap (else their offsets are not kept).
  void add(std::string_view chars, uint64_t offset = 0);
  uint64_t length() const { return length_; }
  uint64_t trimmedLength() const { return trimmed_; }
  std::string_view frameText() const;
  std::string_view lastChars() const { return last_; }
  /// The capture offset of lastChars()[i].
  uint64_t lastCharOffset(std::size_t i) const { return lastOffsets_[i]; }

 private:
  uint64_t length_ = 0;
  uint64_t trimmed_ = 0;
  std::string head_;  // the first kMaxFrameLine + 1 characters
  // The last characters up to the last non-blank one, with their offsets,
  // and the blanks behind them (the last kMaxFrameLine of them).
  std::string last_;
  std::vector<uint64_t> lastOffsets_;
  std::string blanks_;
  std::vector<uint64_t> blankOffsets_;
};

class CaptureLines {
 public:
  explicit CaptureLines(CaptureText& text);

  /// Reads the next line; false at the end of the capture or on a read
  /// error (then failed() and error() tell).
  bool next(CaptureLine& line);
  /// The capture offset of line.lastChars[i] for the line last read.
  uint64_t lastCharOffset(std::size_t i) const;

  bool failed() const { return failed_; }
  const std::string& error() const { return error_; }

 private:
  bool fill();
  uint64_t offsetOf(std::size_t index) const;
  bool readLongLine(CaptureLine& line);
  void addToLong(std::size_t from, std::size_t to);

  CaptureText& text_;
  std::vector<char> buffer_;
  std::size_t pos_ = 0;  // next unread character in the buffer
  std::size_t len_ = 0;  // characters in the buffer
  uint64_t base_ = 0;    // capture offset of buffer_[0]
  uint64_t readAt_ = 0;  // capture offset of the next byte to read
  bool ended_ = false;   // the capture is read to its end
  bool failed_ = false;
  std::string error_;
  // Ctrl-Z runs left out of the buffer: (index of the next character kept,
  // Ctrl-Z bytes left out before it in the buffer, in all).
  std::vector<std::pair<std::size_t, uint64_t>> dropped_;
  uint64_t lineStart_ = 0;
  // The line last read: where its last characters lie, or its summary when
  // it was longer than the buffer.
  std::size_t lastCharsIndex_ = 0;
  bool long_ = false;
  LineSummary longLine_;
  bool pendingCr_ = false;
  uint64_t pendingCrOffset_ = 0;
};

}  // namespace tolbek
