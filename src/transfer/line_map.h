// The lines of a text file as its writer laid them out: runs of lines of one
// length, and the lines that begin the way a BBS cuts a message at. A file
// whose every line is one piece can then be cut into parts, counted and
// sent by copying its bytes, without being read back.
#pragma once

#include <cstdint>
#include <vector>

namespace tolbek {

/// A line that begins with "/EX" or "/AB" in any case.
struct CuttingLine {
  uint64_t line = 0;   // its index in the file, from 0
  char start[4] = {};  // its first three characters, terminated
};

class LineMap {
 public:
  /// Runs of lines of one length a map keeps at most, and cutting lines.
  static constexpr std::size_t kMaxRuns = 32;
  static constexpr std::size_t kMaxCutting = 65536;

  /// Adds count lines of length characters each (the line end counted once);
  /// false when the map cannot take them (too many runs).
  bool addLines(uint32_t length, uint64_t count);
  /// Notes the line at index line (added already or the next one) as a
  /// cutting line; false when the map cannot take more.
  bool addCutting(uint64_t line, const char start[3]);

  uint64_t lines() const { return lines_; }
  /// The length of line i (characters with its line end).
  uint32_t lengthOf(uint64_t i) const;
  /// The characters of lines [0, i), every line end counted once.
  uint64_t lengthBefore(uint64_t i) const;
  /// Bytes of lines [0, i) on disk, where every line end is CR LF.
  uint64_t bytesBefore(uint64_t i) const { return lengthBefore(i) + i; }
  const std::vector<CuttingLine>& cutting() const { return cutting_; }

 private:
  struct Run {
    uint32_t length;
    uint64_t count;
  };
  std::vector<Run> runs_;
  std::vector<CuttingLine> cutting_;
  uint64_t lines_ = 0;
};

}  // namespace tolbek
