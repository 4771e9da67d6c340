// The checks of one split transfer before it is rebuilt: every part number
// from 1 to m there and none beyond, one copy taken of every part (a copy
// whose count checks before a damaged one), and each part's count compared
// with what the sender counts for the pieces it carries. Everything needed
// was counted while the captures were read: no capture is read again here.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "transfer/frame_match.h"

namespace tolbek {

/// What the sender counts for one part, and the share of its last piece.
struct PartTally {
  uint64_t all = 0;
  uint64_t last = 0;
  uint64_t pieces = 0;

  /// Adds a line of total characters (with its line end, when it has one),
  /// which the sender read as pieces; firstPart is part 1.
  void addLine(PartKind kind, bool firstPart, uint64_t total);
};

/// Where a line lies in its capture: from its first byte to behind its
/// line feed.
struct LineSpan {
  uint64_t start = 0;
  uint64_t next = 0;
};

/// One copy of a part as a capture holds it.
struct PartCopy {
  std::size_t capture = 0;
  // Its lines, each with its line feed: where they lie, how many and their
  // characters (line ends left out), the first and the last.
  uint64_t linesStart = 0;
  uint64_t linesEnd = 0;
  uint64_t lines = 0;
  uint64_t lineChars = 0;
  LineSpan firstLine;
  LineSpan lastLine;
  // The part's last characters when they have no line end: the file's last
  // ones, or full pieces of a line that goes on in the next part. The sender
  // writes the part end line right behind them, on the same line.
  uint64_t tailStart = 0;
  uint64_t tailEnd = 0;
  uint64_t tailLength = 0;
  PartTally tally;
  bool terminated = false;
  uint32_t statedCount = 0;
};

/// Every copy of every part of one transfer, by part number.
struct Transfer {
  PartKind kind = PartKind::kR95Split;
  std::string name;
  std::string date;
  uint32_t m = 0;
  std::map<uint32_t, std::vector<PartCopy>> parts;
};

/// The copy taken of part n.
struct ChosenPart {
  uint32_t n;
  const PartCopy* copy;
};

/// The outcome of the checks: the copies in part order, or the problems.
struct CheckedTransfer {
  std::vector<ChosenPart> chosen;
  std::vector<std::string> problems;
  bool cut = false;  // a part is missing, has no end line or counts other lines
};

/// Runs every check of the transfer.
CheckedTransfer checkTransfer(const Transfer& t);

}  // namespace tolbek
