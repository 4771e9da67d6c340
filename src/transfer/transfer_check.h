// The checks of one split transfer before it is rebuilt: every part number
// from 1 to m there and none beyond, one copy taken of every part (a copy
// whose count checks before a damaged one), and each part's count compared
// with what the sender counts for the pieces it carries. The captured lines
// are views into the decoder's captures.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "transfer/frame_match.h"

namespace tolbek {

/// One copy of a part as the capture holds it.
struct PartCopy {
  std::vector<std::string_view> lines;
  // The part's last characters when they have no line end: the file's last
  // ones, or full pieces of a line that goes on in the next part. The sender
  // writes the part end line right behind them, on the same line.
  std::string_view tail;
  bool terminated = false;
  uint32_t statedCount = 0;
};

/// Every copy of every part of one transfer, by part number.
struct Transfer {
  PartKind kind = PartKind::kSplit;
  std::string name;
  std::string date;
  uint32_t m = 0;
  std::map<uint32_t, std::vector<PartCopy>> parts;
};

/// What the sender counts for one part, and the share of its last piece.
struct PartTally {
  uint64_t all = 0;
  uint64_t last = 0;
  uint64_t pieces = 0;
};

PartTally tallyPart(PartKind kind, const PartCopy& part, bool firstPart);

/// The copy taken of part n.
struct ChosenPart {
  uint32_t n;
  const PartCopy* copy;
  PartTally tally;
};

/// The outcome of the checks: the copies in part order, or the problems.
struct CheckedTransfer {
  std::vector<ChosenPart> chosen;
  std::vector<std::string> problems;
};

/// Runs every check of the transfer.
CheckedTransfer checkTransfer(const Transfer& t);

}  // namespace tolbek
